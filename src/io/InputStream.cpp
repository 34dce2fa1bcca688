// InputStream: the default skip.
#include "io/InputStream.h"

#include "lang/Exception.h"

// Builds skipping on the virtual read() alone, so a short read just makes the loop go round again.
long long InputStream::skip(long long count) {
    if (count < 0) throw IllegalArgumentException("Negative skip.");
    char scratch[256];
    long long skipped = 0;
    while (skipped < count) {
        long long rest = count - skipped;
        // Capping at the rest stops exactly at count: with full reads, 600 goes as 256, 256, 88.
        int n = read(scratch, rest < static_cast<long long>(sizeof scratch) ? static_cast<int>(rest)
                                                                            : static_cast<int>(sizeof scratch));
        if (n == -1) break;
        skipped += n;
    }
    return skipped;
}
