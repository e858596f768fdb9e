package testapp;

/** The application's own exception type. */
public class AppFailure extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public AppFailure(String message) {
        super(message);
    }
}
