// Reading back what a window's client area shows, and writing it as a PNG with
// the Windows Imaging Component.
//
// The window's own pixels come from its device context. OpenGL child windows
// (a panel) are read through OpenGL instead: their pixels live where GDI does
// not see them. A context made for the reading, on the child's own device
// context, reads the child's buffers. A single-buffered child is read from
// its front buffer; a double-buffered one from its back buffer, which after
// a swap still holds the frame shown (the swap copies; the front buffer of a
// window that has just been mapped may not have been drawn to yet).
#include <GL/gl.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "host_startup.h"

using Microsoft::WRL::ComPtr;

namespace host {

namespace {

// Rows of 8-bit blue, green, red, top row first, each padded to 4 bytes as a
// device-independent bitmap's are.
struct BgrImage {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<BYTE> bytes;
};

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length ? std::string(text, length) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  if (message.empty()) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "error 0x%08lX", static_cast<unsigned long>(code));
    message = hex;
  }
  return message;
}

// Copies the client area as GDI sees it.
bool CaptureWithGdi(HWND hwnd, BgrImage* image) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image->width;
  info.bmiHeader.biHeight = -image->height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC windowDc = GetDC(hwnd);
  if (!windowDc) return false;
  const HDC memoryDc = CreateCompatibleDC(windowDc);
  const HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool copied = false;
  if (memoryDc && bitmap) {
    const HGDIOBJ previous = SelectObject(memoryDc, bitmap);
    copied = BitBlt(memoryDc, 0, 0, image->width, image->height, windowDc, 0, 0, SRCCOPY) != FALSE;
    GdiFlush();
    if (copied) {
      const auto* from = static_cast<const BYTE*>(bits);
      image->bytes.assign(from, from + static_cast<std::size_t>(image->stride) * image->height);
    }
    SelectObject(memoryDc, previous);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memoryDc) DeleteDC(memoryDc);
  ReleaseDC(hwnd, windowDc);
  return copied;
}

// Copies what an OpenGL child window shows into its place in the image.
// Children without a pixel format are left as GDI saw them.
void OverlayOpenGlChild(HWND parent, HWND child, BgrImage* image) {
  if (!IsWindowVisible(child)) return;
  const HDC dc = GetDC(child);
  if (!dc) return;
  RECT bounds{};
  GetClientRect(child, &bounds);
  MapWindowPoints(child, parent, reinterpret_cast<POINT*>(&bounds), 2);
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  const HGLRC previousContext = wglGetCurrentContext();
  const HDC previousDc = wglGetCurrentDC();
  HGLRC reader = nullptr;
  if (GetPixelFormat(dc) > 0 && width > 0 && height > 0) reader = wglCreateContext(dc);
  if (reader && wglMakeCurrent(dc, reader)) {
    std::vector<BYTE> rgb(static_cast<std::size_t>(width) * height * 3);
    PIXELFORMATDESCRIPTOR format{};
    DescribePixelFormat(dc, GetPixelFormat(dc), sizeof format, &format);
    glReadBuffer((format.dwFlags & PFD_DOUBLEBUFFER) ? GL_BACK : GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    if (glGetError() == GL_NO_ERROR) {
      for (int y = 0; y < height; ++y) {
        const int row = bounds.top + y;
        if (row < 0 || row >= image->height) continue;
        const BYTE* from = rgb.data() + static_cast<std::size_t>(height - 1 - y) * width * 3;  // bottom row first
        for (int x = 0; x < width; ++x) {
          const int column = bounds.left + x;
          if (column < 0 || column >= image->width) continue;
          BYTE* to = image->bytes.data() + static_cast<std::size_t>(row) * image->stride + column * 3;
          to[0] = from[x * 3 + 2];
          to[1] = from[x * 3 + 1];
          to[2] = from[x * 3 + 0];
        }
      }
    }
  }
  wglMakeCurrent(previousDc, previousContext);
  if (reader) wglDeleteContext(reader);
  ReleaseDC(child, dc);
}

struct ChildWalk {
  HWND parent;
  BgrImage* image;
};

BOOL CALLBACK OverlayChild(HWND child, LPARAM walk) {
  const auto* state = reinterpret_cast<const ChildWalk*>(walk);
  OverlayOpenGlChild(state->parent, child, state->image);
  return TRUE;
}

std::wstring Wide(const std::string& text) {
  // Command-line arguments arrive in the ANSI code page.
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

// Encodes the image as an 8-bit RGB PNG into the file, which must not exist yet.
HRESULT EncodePng(const BgrImage& image, const std::wstring& file) {
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory));
  ComPtr<IWICStream> stream;
  if (SUCCEEDED(hr)) hr = factory->CreateStream(&stream);
  if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE);
  ComPtr<IWICBitmapEncoder> encoder;
  if (SUCCEEDED(hr)) hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame, &options);
  if (SUCCEEDED(hr)) hr = frame->Initialize(options.Get());
  if (SUCCEEDED(hr)) hr = frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height));
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  if (SUCCEEDED(hr) && !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  if (SUCCEEDED(hr))
    hr = frame->WritePixels(static_cast<UINT>(image.height), static_cast<UINT>(image.stride),
                            static_cast<UINT>(image.bytes.size()), const_cast<BYTE*>(image.bytes.data()));
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (SUCCEEDED(hr)) hr = stream->Commit(STGC_DEFAULT);
  return hr;
}

// Writes the image beside the target under a temporary name and renames it
// into place, so that a failure leaves neither a partial file nor a changed target.
bool WritePng(const BgrImage& image, const std::string& path, std::string* error) {
  auto fail = [&](const std::string& reason) {
    if (error) *error = "cannot write PNG '" + path + "': " + reason;
    return false;
  };
  static std::atomic<unsigned> counter{0};
  const std::wstring target = Wide(path);
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring directory = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring temporary = directory + L".png.tmp-" + std::to_wstring(GetCurrentProcessId()) +
                                 L"-" + std::to_wstring(counter++);

  const HRESULT initialized = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HRESULT hr = EncodePng(image, temporary);
  if (SUCCEEDED(initialized)) CoUninitialize();
  if (FAILED(hr)) {
    DeleteFileW(temporary.c_str());
    return fail(SystemMessage(static_cast<DWORD>(hr)));
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(temporary.c_str());
    return fail(SystemMessage(code));
  }
  return true;
}

}  // namespace

bool SaveClientAreaPng(HWND hwnd, const std::string& path, std::string* error) {
  if (path.empty()) {
    if (error) *error = "cannot write PNG '': no file name given";
    return false;
  }
  RECT client{};
  BgrImage image;
  if (!GetClientRect(hwnd, &client) || client.right <= 0 || client.bottom <= 0) {
    if (error) *error = "this window shows nothing that can be read back";
    return false;
  }
  image.width = client.right;
  image.height = client.bottom;
  image.stride = (image.width * 3 + 3) & ~3;
  if (!CaptureWithGdi(hwnd, &image)) {
    if (error) *error = "this display cannot be read back";
    return false;
  }
  ChildWalk walk{hwnd, &image};
  EnumChildWindows(hwnd, OverlayChild, reinterpret_cast<LPARAM>(&walk));
  return WritePng(image, path, error);
}

}  // namespace host
