// A JDBC client for the server tests: connects to the URL, runs one query
// and prints what the server answered.
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;

public class JdbcPing {
    public static void main(String[] args) throws Exception {
        try (Connection connection = DriverManager.getConnection(args[0], args[1], args[2]);
             ResultSet result = connection.createStatement().executeQuery(args[3])) {
            result.next();
            System.out.println("connected to " + connection.getMetaData().getDatabaseProductName() + ": "
                               + result.getInt(1));
        }
    }
}
