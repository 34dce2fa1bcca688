// String::stringWithContentOfFile, the one String operation that reads a file.
#include "lang/String.h"

#include <climits>

#include "io/File.h"
#include "io/FileHandle.h"
#include "lib/IOException.h"

String String::stringWithContentOfFile(Ptr<File> file) {
    long long size = file->length();
    // A String holds at most INT_MAX - 1 bytes: its NUL needs one more.
    if (size >= INT_MAX) throw IOException("File too large for String::stringWithContentOfFile");
    int const expected = static_cast<int>(size);
    String content;
    content.NeedMore(static_cast<unsigned>(expected));
    FileHandle handle;
    file->open(handle, 0, nullptr);
    int total = 0;
    while (total < expected) {
        int n = handle.read(content.wpointer() + total, expected - total);
        if (n == -1) break;
        total += n;
    }
    handle.close();
    content.SetLength(total);
    return content;
}
