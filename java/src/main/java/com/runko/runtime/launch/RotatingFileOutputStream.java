package com.runko.runtime.launch;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;

/**
 * An output or error file that is rotated when it passes a size: the file becomes
 * {@code name.1}, an earlier {@code name.1} becomes {@code name.2}, and so on up to
 * {@code name.<keep>}; the oldest one goes. A rotation happens only between two lines, so
 * every line lies whole in one file, and a file ends with the line that passed the size.
 *
 * <p>When the files cannot be renamed (another program holds one open), writing goes on
 * in the same file, so nothing is lost; a line in the file says so, and the next attempt
 * waits until the file has grown by another {@code maxSize} bytes.
 *
 * <p>Only java.io is used, so the rotation works on every Java runtime.
 */
final class RotatingFileOutputStream extends OutputStream {
    private final File file;
    private final long maxSize;
    private final int keep;
    private FileOutputStream out;
    private long size;
    private long rotateAt;
    private boolean atLineStart = true;

    RotatingFileOutputStream(File file, boolean append, long maxSize, int keep) throws IOException {
        if (maxSize <= 0 || keep < 1) {
            throw new IllegalArgumentException("rotation needs a size above 0 and at least one kept file");
        }
        this.file = file;
        this.maxSize = maxSize;
        this.keep = keep;
        this.out = new FileOutputStream(file.getPath(), append);
        this.size = append ? file.length() : 0;
        this.rotateAt = maxSize;
    }

    @Override
    public synchronized void write(int b) throws IOException {
        write(new byte[] {(byte) b}, 0, 1);
    }

    @Override
    public synchronized void write(byte[] bytes, int offset, int length) throws IOException {
        int end = offset + length;
        while (offset < end) {
            if (atLineStart && size >= rotateAt) {
                rotate();
            }
            int newline = indexOfNewline(bytes, offset, end);
            int stop = newline < 0 ? end : newline + 1;
            out.write(bytes, offset, stop - offset);
            size += stop - offset;
            atLineStart = newline >= 0;
            offset = stop;
        }
    }

    @Override
    public synchronized void flush() throws IOException {
        out.flush();
    }

    @Override
    public synchronized void close() throws IOException {
        out.close();
    }

    private static int indexOfNewline(byte[] bytes, int from, int end) {
        for (int i = from; i < end; i++) {
            if (bytes[i] == '\n') {
                return i;
            }
        }
        return -1;
    }

    private void rotate() throws IOException {
        out.close();
        String problem = shiftFiles();
        if (problem == null) {
            out = new FileOutputStream(file.getPath(), false);
            size = 0;
            rotateAt = maxSize;
            return;
        }
        out = new FileOutputStream(file.getPath(), true);
        size = file.length();
        rotateAt = size + maxSize;
        byte[] note = ("runko: could not rotate " + file + " (" + problem
                + "); writing goes on in this file" + System.getProperty("line.separator", "\n"))
                .getBytes("UTF-8");
        out.write(note);
        size += note.length;
    }

    /** Renames name.(keep-1) to name.keep, ..., name to name.1; the problem, or null. */
    private String shiftFiles() {
        File oldest = numbered(keep);
        if (oldest.exists() && !oldest.delete()) {
            return "cannot delete " + oldest;
        }
        for (int i = keep - 1; i >= 1; i--) {
            File from = numbered(i);
            if (from.exists() && !from.renameTo(numbered(i + 1))) {
                return "cannot rename " + from;
            }
        }
        if (!file.renameTo(numbered(1))) {
            return "cannot rename it to " + numbered(1).getName();
        }
        return null;
    }

    private File numbered(int i) {
        return new File(file.getPath() + "." + i);
    }
}
