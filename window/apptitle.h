// SPDX-License-Identifier: GPL-3.0-or-later
// The application title: what the task bar and the error box show.
#pragma once

#include <QString>

// The program file's name without its path, cut at its first ".", every character after the
// first in lower case.
QString applicationTitleFor(const QString& programPath);

// The title of the running program.
QString applicationTitle();
