package testapp;

/** An application whose main throws its own exception. */
public class Fail {
    public static void main(String[] args) {
        System.out.println("failing");
        throw new AppFailure("boom from the application");
    }
}
