// SPDX-License-Identifier: GPL-3.0-or-later
// The server's reply lines as the tests compare them.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

inline QStringList toStringList(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& line : lines)
        list.append(QString::fromStdString(line));
    return list;
}

inline const QString startPosition =
    QStringLiteral("POSITIONzzzzzzzzzzzzzzzzzzzz..........wwwwwwwwwwwwwwwwwwww");
