// InputBuffer: a window over memory that hands out blocks and lines read from a source.
#ifndef TVLO_IO_INPUTBUFFER_H
#define TVLO_IO_INPUTBUFFER_H

class String;

// Refills a window over memory the owner provides (setup) and frees, through
// the virtual bufferRead or bufferTryRead, and hands out blocks and lines as
// pointers into that window without copying. A pointer handed out stays
// valid until the next call that reads. Counts the stream position of the
// byte at _read, so that seeks into bytes still in memory need no source.
// Used by one thread at a time.
//
// Between _begin and _read lie bytes already handed out (trySeek may go back
// into them), between _read and _write bytes read but not handed out.
class InputBuffer {
public:
    InputBuffer() : _begin(nullptr), _end(nullptr), _read(nullptr), _write(nullptr), _position(0) {}

    // Fills at most `room` bytes at `into`, waiting for data if needed;
    // returns the count placed (at least 1), or -1 at end of input. Never 0.
    virtual int bufferRead(char* into, int room) = 0;
    // The same without waiting: 0 when no data is available at the moment.
    // This default throws UnsupportedOperationException
    // "bufferTryRead not implemented".
    virtual int bufferTryRead(char* into, int room);
    virtual ~InputBuffer();

    InputBuffer(InputBuffer const&) = delete;
    InputBuffer& operator=(InputBuffer const&) = delete;

    // Takes `size` bytes at `memory` as the (empty) window; the position stays.
    void setup(char* memory, unsigned size);
    // Discards the window; the next byte read is at stream offset `position`.
    void reset(long long position);
    long long getPosition() const { return _position; }

    // Moves to `newOffset` when it lies between the first byte still in
    // memory and the end of the window, both included; otherwise returns
    // false and changes nothing. Throws IllegalArgumentException
    // "negative newOffset".
    bool trySeek(long long newOffset);
    // Points `block` at up to `maxLength` bytes of the window, refilling an
    // empty window first. Returns the count, 0 for `maxLength` 0, -1 at end of
    // input. Throws IllegalArgumentException "negative maxLength".
    int getBlock(char*& block, int maxLength);
    // getBlock and a copy to `into`: the count, -1 at end of input, 0 for 0.
    int read(char* into, int length);

    // Points `line` at the next line, its line feed included, and returns
    // its length. A line longer than `maxLength` comes in pieces of
    // `maxLength` bytes; one that fills the whole memory comes as one piece
    // without line feed, as does a last line at end of input. Returns -1 at
    // end of input; without `wait`, 0 when no complete line is available yet
    // (the partial line stays for the next call). "ab\ncd" -> 3 ("ab\n"),
    // 2 ("cd"), -1. Throws IllegalArgumentException "negative maxLength".
    int getLine(char*& line, int maxLength, bool wait);
    int getLine(char*& line, int maxLength) { return getLine(line, maxLength, true); }
    int tryGetLine(char*& line, int maxLength) { return getLine(line, maxLength, false); }

    // Replaces `line` with the next text line without its ending ("\n",
    // "\r\n", or a "\r" that ends a piece of getLine); a "\r" inside the line
    // stays: "a\r\nb\rc\n" -> "a", "b\rc". Returns false at end of input with
    // nothing read; a last line without ending gives true.
    bool getTextLine(String& line);

protected:
    char* _begin;
    char* _end;
    char* _read;
    char* _write;
    long long _position;

private:
    // Hands out `length` bytes at _read as a line.
    int handOut(char*& line, int length);
    // Hands out the whole window as a line and empties it.
    int handOutWindow(char*& line);
};

#endif
