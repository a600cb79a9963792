// SPDX-License-Identifier: GPL-3.0-or-later
// A match's score as an Elo difference with its 95% interval, and the log-likelihood ratio of
// a sequential test between two Elo differences (the normal approximation to the game
// results' distribution, draws included).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

inline double expectedScore(double elo)
{
    return 1 / (1 + std::pow(10.0, -elo / 400));
}

inline double eloOf(double score)
{
    score = std::clamp(score, 1e-3, 1 - 1e-3);
    return -400 * std::log10(1 / score - 1);
}

struct MatchFigures
{
    double games = 0;
    double score = 0;    // mean, 0 to 1
    double variance = 0; // of one game's result
    double elo = 0;
    double eloLow = 0; // 95% interval
    double eloHigh = 0;
};

inline MatchFigures figuresOf(const std::vector<double>& results)
{
    MatchFigures f;
    f.games = double(results.size());
    if (results.empty())
        return f;
    for (double r : results)
        f.score += r;
    f.score /= f.games;
    for (double r : results)
        f.variance += (r - f.score) * (r - f.score);
    f.variance /= f.games;
    const double margin = 1.96 * std::sqrt(f.variance / f.games);
    f.elo = eloOf(f.score);
    f.eloLow = eloOf(f.score - margin);
    f.eloHigh = eloOf(f.score + margin);
    return f;
}

// Positive: the results favour elo1 over elo0.
inline double logLikelihoodRatio(const MatchFigures& f, double elo0, double elo1)
{
    if (f.games < 2 || f.variance <= 0)
        return 0;
    const double s0 = expectedScore(elo0), s1 = expectedScore(elo1);
    return f.games * (s1 - s0) * (2 * f.score - s0 - s1) / (2 * f.variance);
}

} // namespace bench
