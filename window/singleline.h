// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps a command to one line: what the user sees in the command line is what one Send writes.
#pragma once

#include <QValidator>

// The text with each line break (CR LF, CR alone, LF alone) turned into one space.
QString withoutLineBreaks(const QString& text);

// Lets any text into a line edit, with its line breaks turned into spaces (pasted text too).
class SingleLineValidator final : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
