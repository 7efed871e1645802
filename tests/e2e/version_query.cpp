// Reads a program's version information and icon the way Windows programs
// do, through the system's own functions, and prints what they give:
//
//   e2e_version_query.exe FILE NAME...
//
//   translation LLLL CCCC           the first language and code page
//   fixed file=A.B.C.D product=A.B.C.D
//   string NAME "TEXT"              VerQueryValueA's text for each NAME (in the
//                                   ANSI code page), printed in UTF-8; or
//   string NAME absent
//   icon WxH centre=RRGGBB          icon group 200 as LoadImage gives it at
//                                   32 x 32, and the colour of its centre pixel
// Exit status 1 when the file has no version information or no icon.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8FromAnsi(const char* text) {
  int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(size_t(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
  size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), size, nullptr, nullptr);
  out.resize(out.empty() ? 0 : out.size() - 1);
  return out;
}

bool PrintVersion(const char* file, int nameCount, char** names) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (!size) {
    std::printf("no version information\n");
    return false;
  }
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(file, 0, size, data.data())) {
    std::printf("GetFileVersionInfoA failed\n");
    return false;
  }
  WORD* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < 4) {
    std::printf("no translation\n");
    return false;
  }
  std::printf("translation %04X %04X\n", translation[0], translation[1]);
  VS_FIXEDFILEINFO* fixed = nullptr;
  if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed)
    std::printf("fixed file=%u.%u.%u.%u product=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
  for (int i = 0; i < nameCount; ++i) {
    char path[128];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\%s", translation[0], translation[1], names[i]);
    char* text = nullptr;
    if (VerQueryValueA(data.data(), path, reinterpret_cast<void**>(&text), &length) && text)
      std::printf("string %s \"%s\"\n", names[i], Utf8FromAnsi(text).c_str());
    else
      std::printf("string %s absent\n", names[i]);
  }
  return true;
}

bool PrintIcon(const char* file) {
  HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HICON icon = module ? static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(200), IMAGE_ICON, 32, 32, 0)) : nullptr;
  ICONINFO info{};
  BITMAP bitmap{};
  if (!icon || !GetIconInfo(icon, &info) || !GetObjectA(info.hbmColor, sizeof bitmap, &bitmap)) {
    std::printf("no icon\n");
    return false;
  }
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, info.hbmColor);
  COLORREF centre = GetPixel(dc, bitmap.bmWidth / 2, bitmap.bmHeight / 2);
  SelectObject(dc, old);
  DeleteDC(dc);
  std::printf("icon %ldx%ld centre=%02X%02X%02X\n", bitmap.bmWidth, bitmap.bmHeight, GetRValue(centre),
              GetGValue(centre), GetBValue(centre));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) {
    std::fprintf(stderr, "usage: e2e_version_query.exe FILE NAME...\n");
    return 2;
  }
  bool version = PrintVersion(argv[1], argc - 2, argv + 2);
  bool icon = PrintIcon(argv[1]);
  return version && icon ? 0 : 1;
}
