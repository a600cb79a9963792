// SPDX-License-Identifier: GPL-3.0-or-later
#include "singleline.h"

QString withoutLineBreaks(const QString& text)
{
    QString line = text;
    line.replace(QLatin1StringView("\r\n"), QLatin1StringView(" "));
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    return line;
}

QValidator::State SingleLineValidator::validate(QString& input, int& pos) const
{
    if (!input.contains(u'\r') && !input.contains(u'\n'))
        return Acceptable;
    // A CR LF before the cursor becomes one character, so the cursor moves back by one.
    pos = int(withoutLineBreaks(input.first(pos)).size());
    input = withoutLineBreaks(input);
    return Acceptable;
}
