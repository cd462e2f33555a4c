// Message formatting with numbered, named placeholders ("%1:rate%",
// "%2:server%"): only the number picks the value, the name is for the
// translator. There is no escape; a percent sign that opens no placeholder
// stays as it is, and inserted text is never scanned again.
//
//   Filling a template
//   Checks the translation reader shares
#pragma once
#include <string>
#include <vector>

// --- [Filling a template] ----------------------------------------------------
void LANG_format(std::string& out, const std::string& templ, int count, const std::string* args);
void LANG_format1(std::string& out, const std::string& templ, const std::string& a1);
void LANG_format2(std::string& out, const std::string& templ, const std::string& a1,
                  const std::string& a2);
void LANG_format3(std::string& out, const std::string& templ, const std::string& a1,
                  const std::string& a2, const std::string& a3);
void LANG_format4(std::string& out, const std::string& templ, const std::string& a1,
                  const std::string& a2, const std::string& a3, const std::string& a4);

// --- [Checks the translation reader shares] ----------------------------------
// Appends the number of every placeholder (n >= 1), in the order met.
void LANG_param_numbers(const std::string& text, std::vector<int>& out);
// Spaces (code 32 only) at the start / at the end of the text.
int LANG_leading_spaces(const std::string& text);
int LANG_trailing_spaces(const std::string& text);
