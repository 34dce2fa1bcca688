// RegularFile: the bounded read of a regular file's text, as RegularFileText words it for a path.
#include "io/RegularFile.h"

#include "io/RegularFileText.h"

bool readRegularFile(CString const& path, int maxBytes, String& text) {
    RegularFileText::Texts texts;
    texts.what = path;
    return RegularFileText::readInto(path, maxBytes, texts, text) == RegularFileText::Whole;
}
