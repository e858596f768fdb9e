package com.runko.runtime.launch;

import java.io.IOException;
import java.io.OutputStream;
import java.io.UnsupportedEncodingException;
import java.net.Socket;
import java.util.Collections;
import java.util.List;

/**
 * The Java end of the control channel of a service child. The service process listens
 * on a loopback port and writes {@code runko-channel <port> <token>} on the child's
 * standard input; this side connects and proves itself with {@code hello <token> 1}.
 * Requests come as further lines on standard input (the stop-line watcher hands them
 * over), answers and events go over the connection, one line each:
 *
 * <pre>
 *   standard input:   runko-request &lt;id&gt; &lt;verb&gt; [argument]   e.g. "runko-request 7 thread-dump"
 *   connection:       &lt;id&gt; ok [n]                 n further lines of text follow
 *                     &lt;id&gt; refused &lt;reason&gt;
 *   unasked:          event ready | event accept &lt;code&gt;
 *   health:           runko-request &lt;id&gt; health &lt;budgetMs&gt;  answered "&lt;id&gt; ok 1" and a
 *                     description, or "&lt;id&gt; refused &lt;reason&gt;", within budgetMs
 * </pre>
 *
 * Unknown verbs are answered {@code refused unknown verb}, so a newer service process
 * works with this runtime. Text is UTF-8; a line ends with "\n". This side never reads
 * from the connection: a read blocked in a native call would stop some JVMs (Avian)
 * as a whole, while standard input is read by the watcher anyway.
 */
final class ControlChannel {
    static final String CHANNEL_REQUEST = "runko-channel ";
    static final String THREAD_NAME = "runko control channel";
    static final int PROTOCOL_VERSION = 1;

    private final Socket socket;  // open as long as the JVM runs
    private final OutputStream out;

    private ControlChannel(Socket socket) throws IOException {
        this.socket = socket;
        this.out = (OutputStream) stream(socket, "getOutputStream");
    }

    /**
     * Socket.getInputStream and getOutputStream, looked up at run time: Avian's
     * declare narrower return types (and no bridge methods), so a call compiled against
     * Java SE would not link there.
     */
    private static Object stream(Socket socket, String getter) throws IOException {
        try {
            return Socket.class.getMethod(getter).invoke(socket);
        } catch (java.lang.reflect.InvocationTargetException e) {
            Throwable cause = e.getCause();
            throw cause instanceof IOException ? (IOException) cause : new IOException(cause);
        } catch (NoSuchMethodException | IllegalAccessException e) {
            throw new IOException("Socket." + getter + " is missing", e);
        }
    }

    /**
     * Handles a request line of standard input: {@code runko-channel <port> <token>}
     * connects (once; later lines are ignored). A failure is reported on standard error
     * and leaves the service without the channel, as with an older runtime.
     */
    static void onRequestLine(String line) {
        if (line.startsWith(REQUEST)) {
            ControlChannel open = current;
            if (open != null) {
                // A request may take a while (a thread dump): the watcher reads on.
                Thread worker = new Thread(() -> open.answer(line.substring(REQUEST.length())), THREAD_NAME);
                worker.setDaemon(true);
                worker.start();
            }
            return;
        }
        if (!line.startsWith(CHANNEL_REQUEST)) {
            return;
        }
        String[] parts = line.substring(CHANNEL_REQUEST.length()).trim().split(" ");
        if (parts.length != 2) {
            return;
        }
        synchronized (ControlChannel.class) {
            if (connected) {
                return;
            }
            connected = true;
        }
        // On a thread of its own: the stop-line watcher that hands the line over
        // must go on reading, whatever the connection does.
        Thread opener = new Thread(() -> {
            try {
                open(Integer.parseInt(parts[0]), parts[1]);
            } catch (Throwable e) {
                ServiceLogStream.println("runko: the control channel could not be opened: " + e);
            }
        }, THREAD_NAME);
        opener.setDaemon(true);
        opener.start();
    }

    static final String REQUEST = "runko-request ";
    private static volatile ControlChannel current;
    private static boolean connected;

    static ControlChannel open(int port, String token) throws IOException {
        Socket socket = new Socket("127.0.0.1", port);
        ControlChannel channel = new ControlChannel(socket);
        // Taken before the hello: the service process may send a request right after it.
        current = channel;
        channel.sendLine("hello " + token + " " + PROTOCOL_VERSION);
        ServiceControls.attach(channel);
        return channel;
    }

    void sendEvent(String event) {
        sendLine("event " + event);
    }

    private void sendLine(String line) {
        try {
            synchronized (out) {
                out.write(utf8(line + "\n"));
                out.flush();
            }
        } catch (IOException e) {
            // The service process has gone; the stop line or the end of input follows.
        }
    }

    private void answer(String line) {
        int blank = line.indexOf(' ');
        if (blank <= 0) {
            return;
        }
        String id = line.substring(0, blank);
        String rest = line.substring(blank + 1);
        int argumentAt = rest.indexOf(' ');
        String verb = argumentAt < 0 ? rest : rest.substring(0, argumentAt);
        String argument = argumentAt < 0 ? "" : rest.substring(argumentAt + 1);
        switch (verb) {
            case "thread-dump":
                sendText(id, ThreadDump.lines());
                break;
            case "pause":
                runHandler(id, ServiceControls.PAUSE, true);
                break;
            case "continue":
                runHandler(id, ServiceControls.CONTINUE, true);
                break;
            case "control":
                runHandler(id, parseNumber(argument), false);
                break;
            case "health":
                answerHealth(id, argument);
                break;
            default:
                sendLine(id + " refused unknown verb " + verb);
                break;
        }
    }

    /**
     * {@code health <budgetMs>}: {@code ok 1} and a description when the health check
     * passes, else {@code refused} and why; always within the budget.
     */
    private void answerHealth(String id, String budget) {
        long budgetMs = parseNumber(budget);
        if (budgetMs <= 0) {
            sendLine(id + " refused health needs a time budget in milliseconds, not \"" + budget + "\"");
            return;
        }
        HealthCheck.Result result = HealthCheck.configured().check(budgetMs);
        if (result.healthy) {
            sendText(id, Collections.singletonList(result.text));
        } else {
            sendLine(id + " refused " + result.text);
        }
    }

    private static int parseNumber(String text) {
        try {
            return Integer.parseInt(text.trim());
        } catch (NumberFormatException e) {
            return -1;
        }
    }

    /**
     * Runs the handler of a control on a thread of its own. Pause and continue are
     * answered when the handler has returned (the service reports paused or running
     * then); a custom control at once.
     */
    private void runHandler(String id, int code, boolean answerWhenDone) {
        Runnable handler = ServiceControls.handler(code);
        if (handler == null) {
            sendLine(id + " refused no handler for " + code);
            return;
        }
        Thread worker = new Thread(() -> {
            try {
                handler.run();
            } catch (RuntimeException | Error e) {
                ServiceLogStream.println("runko: the handler of control " + code + " threw " + e);
                ServiceLogStream.printStackTrace(e);
            }
            if (answerWhenDone) {
                sendLine(id + " ok");
            }
        }, "runko control " + code);
        worker.start();
        if (!answerWhenDone) {
            sendLine(id + " ok");
        }
    }

    private void sendText(String id, List<String> lines) {
        StringBuilder text = new StringBuilder();
        text.append(id).append(" ok ").append(lines.size()).append('\n');
        for (String line : lines) {
            text.append(line.replace('\n', ' ').replace('\r', ' ')).append('\n');
        }
        try {
            synchronized (out) {
                out.write(utf8(text.toString()));
                out.flush();
            }
        } catch (IOException e) {
            // The service process has gone.
        }
    }

    static byte[] utf8(String text) {
        try {
            return text.getBytes("UTF-8");
        } catch (UnsupportedEncodingException e) {
            throw new IllegalStateException("UTF-8 is missing", e);
        }
    }
}
