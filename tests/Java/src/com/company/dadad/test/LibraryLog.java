package com.company.dadad.test;

import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The library's log of this run: the file the harness configured (system property dadad.log), read from a mark
 * on. The library writes each line before the call that logs it returns.
 */
final class LibraryLog {
    private final String path = System.getProperty("dadad.log");
    private long mark;

    LibraryLog() {
        mark();
    }

    void mark() {
        mark = size();
    }

    /** The lines written since the mark. */
    List<String> lines() {
        try (RandomAccessFile file = new RandomAccessFile(path, "r")) {
            final long end = file.length();
            if (end <= mark) {
                return new ArrayList<>();
            }
            final byte[] bytes = new byte[(int) (end - mark)];
            file.seek(mark);
            file.readFully(bytes);
            return new ArrayList<>(Arrays.asList(new String(bytes, StandardCharsets.UTF_8).split("\n")));
        } catch (IOException error) {
            return new ArrayList<>();
        }
    }

    /** How many lines since the mark contain text. */
    int count(String text) {
        int found = 0;
        for (String line : lines()) {
            if (line.contains(text)) {
                ++found;
            }
        }
        return found;
    }

    private long size() {
        try (RandomAccessFile file = new RandomAccessFile(path, "r")) {
            return file.length();
        } catch (IOException error) {
            return 0;
        }
    }
}
