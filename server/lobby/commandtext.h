// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a client's command line, and its text as it may be shown back. Qt-free.
#pragma once

#include <string>
#include <string_view>

std::string upper(std::string_view text);
std::string lower(std::string_view text);
std::string_view trimmed(std::string_view text);

// The first word of the text, and the rest after the blanks that follow it.
std::string_view firstWord(std::string_view text);
std::string_view afterFirstWord(std::string_view text);

// A client's text as it may be shown to anyone: every character that would act rather than be
// seen becomes "?": control characters (a CR or LF among them would reach the reader as such,
// C1 ones too), line and paragraph separators, the marks that turn text right to left or hide
// it, and bytes that are no UTF-8.
std::string printable(std::string_view text);

// At most this many bytes of the text, not cutting a UTF-8 character in two.
std::string_view cutAt(std::string_view text, std::size_t bytes);
