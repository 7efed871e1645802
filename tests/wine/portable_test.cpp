// The portable core compiled for Windows and run under Wine: cipher and codec
// round trips through real Win32 files, a few kilobytes at a time.
#include <windows.h>

#include <cstring>

#include "archive/cipher.h"
#include "compression/codec.h"
#include "platform/file.h"
#include "tests/wine/check.h"

// One codec object is used to compress first and then to expand. BeginCompress and BeginExpand
// prepare it for each use.
static Codec g_codec;

int main() {
  {
    CASE("the installer's text block deciphers to the Display Properties command");
    static Pc1Cipher cipher;
    static TextPool pool;
    const char* command = DecipherTextBlock(cipher, pool, 0);
    CHECK(std::strcmp(command, "Rundll32 Shell32.dll,Control_RunDLL Desk.cpl @0,1") == 0);
  }
  {
    CASE("a buffer compressed into a file expands back into memory, through fixed buffers");
    static uint8_t data[50000], back[50000], buffer[4096];
    // The data mixes i * 7 with i >> 5, so the input is not a single repeated byte.
    for (int i = 0; i < 50000; ++i) data[i] = uint8_t((i * 7) ^ (i >> 5));
    char dir[MAX_PATH], path[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    // The process id is part of the file name, so runs at the same time use different files.
    wsprintfA(path, "%slv_portable_%lu.rc", dir, GetCurrentProcessId());

    FileHandle out = FileCreate(path);
    CHECK(out != InvalidFile);
    BeginCompress(g_codec, 50000);
    int32_t at = 0;
    CodecStatus status = CodecStatus::NeedsInput;
    while (status == CodecStatus::NeedsInput || status == CodecStatus::OutputFull) {
      // Each call takes at most 3000 bytes of input. made goes in as the room in buffer and comes
      // back as the bytes produced. The last flag is set on the call that reaches byte 50000.
      int32_t taken = 50000 - at < 3000 ? 50000 - at : 3000, made = sizeof buffer;
      status = RunCodec(g_codec, data + at, taken, buffer, made, at + taken == 50000);
      at += taken;
      CHECK_EQ(FileWrite(out, buffer, made), made);
    }
    CHECK(status == CodecStatus::Finished);
    // The stored size is what the codec reports it wrote. The file's size must equal it.
    int32_t stored = StreamTotalWritten(g_codec);
    FileClose(out);

    FileHandle in = FileOpenRead(path);
    CHECK(in != InvalidFile);
    CHECK_EQ(int32_t(FileSize(in)), stored);
    BeginExpand(g_codec);
    int32_t made = 0, left = stored;
    for (status = CodecStatus::NeedsInput; status == CodecStatus::NeedsInput;) {
      int32_t got = FileRead(in, buffer, sizeof buffer);
      left -= got;
      // room goes in as the space left in back and comes back as the bytes expanded, so made grows
      // by it. left reaching zero marks the last input.
      int32_t room = int32_t(sizeof back) - made;
      status = RunCodec(g_codec, buffer, got, back + made, room, left == 0);
      made += room;
    }
    CHECK(status == CodecStatus::Finished);
    CHECK_EQ(made, 50000);
    CHECK(std::memcmp(data, back, sizeof data) == 0);
    FileClose(in);
    FileDelete(path);
  }
  return CheckSummary("portable_test");
}
