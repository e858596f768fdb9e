package com.runko.runtime.launch;

import java.io.IOException;
import java.net.HttpURLConnection;
import java.net.Proxy;
import java.net.SocketTimeoutException;
import java.net.URL;
import java.net.URLConnection;

/**
 * The HTTP step of the health check: one GET of the application's health URL. Needs
 * java.net.HttpURLConnection, which Avian lacks: reached only through reflection from
 * {@link HealthCheck}.
 */
final class HttpHealthProbe {
    private HttpHealthProbe() {
    }

    /** What {@link #statusOf} returns when the answer is not HTTP. */
    static final int NOT_HTTP = -1;
    /** What {@link #statusOf} returns when no answer came in time. */
    static final int NO_ANSWER = -2;

    /**
     * The status code of a GET of the address, {@link #NOT_HTTP} or {@link #NO_ANSWER}.
     * The connection and the answer's head must each come within {@code withinMs} (the
     * read timeout is taken when the connection is made, so both are set before it; on
     * this machine a connection is made at once or refused, and the health check's own
     * budget bounds the sum). Redirects are not followed (a redirect is no proof that
     * the application is healthy) and no proxy is used: the address is on this machine.
     *
     * @throws IOException no connection, or the address is not http or https
     */
    static int statusOf(String address, int withinMs) throws IOException {
        URLConnection opened = new URL(address).openConnection(Proxy.NO_PROXY);
        if (!(opened instanceof HttpURLConnection)) {
            throw new IOException("not an http or https address");
        }
        HttpURLConnection connection = (HttpURLConnection) opened;
        try {
            connection.setInstanceFollowRedirects(false);
            connection.setUseCaches(false);
            connection.setRequestMethod("GET");
            connection.setConnectTimeout(withinMs);
            connection.setReadTimeout(withinMs);
            return connection.getResponseCode();
        } catch (SocketTimeoutException e) {
            return NO_ANSWER;
        } finally {
            // The body is not read: closing the connection is enough, and faster.
            connection.disconnect();
        }
    }
}
