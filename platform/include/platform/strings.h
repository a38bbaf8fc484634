// Strings: CString (UTF-16), CStringArray, and conversion between wide strings and byte strings.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

class CString {
public:
    CString() = default;
    CString(const WCHAR* text);  // NOLINT: implicit, as the class library's string converts
    CString(const WCHAR* text, int length);
    CString(WCHAR ch, int repeat = 1);
    explicit CString(std::u16string text) : m_text(std::move(text)) {}

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    WCHAR GetAt(int index) const { return m_text.at(static_cast<std::size_t>(index)); }
    WCHAR operator[](int index) const { return GetAt(index); }
    void SetAt(int index, WCHAR ch) { m_text.at(static_cast<std::size_t>(index)) = ch; }
    const WCHAR* GetString() const { return m_text.c_str(); }
    operator const WCHAR*() const { return m_text.c_str(); }  // NOLINT: LPCWSTR conversion

    CString& operator=(const WCHAR* text);
    CString& operator+=(const CString& text);
    CString& operator+=(const WCHAR* text);
    CString& operator+=(WCHAR ch);
    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, const WCHAR* b);
    friend CString operator+(const WCHAR* a, const CString& b);
    friend CString operator+(const CString& a, WCHAR b);
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const WCHAR* b);
    friend bool operator<(const CString& a, const CString& b) { return a.m_text < b.m_text; }

    // Ordinal comparisons: < 0, 0 or > 0.
    int Compare(const WCHAR* other) const;
    int CompareNoCase(const WCHAR* other) const;

    // Searches return the index of the first character found, or -1.
    int Find(WCHAR ch, int start = 0) const;
    int Find(const WCHAR* sub, int start = 0) const;
    int ReverseFind(WCHAR ch) const;

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString& MakeLower();
    CString& MakeUpper();

    // printf-style formatting with a wide format: %d %i %u %x %X %o %c %s (wide) %hs (UTF-8)
    // %f %g %e %p %%, with flags, width, precision and the sizes h l ll I64 z.
    void Format(const WCHAR* format, ...);
    void AppendFormat(const WCHAR* format, ...);

    // Direct access to the characters; ReleaseBuffer(-1) takes the length up to the first zero.
    WCHAR* GetBuffer(int minLength = 0);
    WCHAR* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    // Loads the string with this id from the program's string table; FALSE if there is none.
    BOOL LoadString(UINT id);

    const std::u16string& str() const { return m_text; }

private:
    std::u16string m_text;
};

class CStringArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    int GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return m_items.empty(); }
    void SetSize(int size) { m_items.resize(static_cast<std::size_t>(size)); }

    const CString& GetAt(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    CString& ElementAt(int index) { return m_items.at(static_cast<std::size_t>(index)); }
    void SetAt(int index, const CString& item) { ElementAt(index) = item; }
    const CString& operator[](int index) const { return GetAt(index); }
    CString& operator[](int index) { return ElementAt(index); }

    int Add(const CString& item)
    {
        m_items.push_back(item);
        return GetUpperBound();
    }
    void InsertAt(int index, const CString& item);
    void RemoveAt(int index, int count = 1);
    void RemoveAll() { m_items.clear(); }

private:
    std::vector<CString> m_items;
};

// Code pages. The ANSI code pages are the character set of the process's locale.
constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

// As on Windows: a source length of -1 includes the terminating zero; a destination size
// of 0 asks for the size needed; the result is the number of units written (or needed),
// 0 on failure (GetLastError tells why).
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceLength, char* dest,
                        int destSize, const char* defaultChar, BOOL* usedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceLength, WCHAR* dest,
                        int destSize);

constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
