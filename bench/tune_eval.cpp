// SPDX-License-Identifier: GPL-3.0-or-later
// Fits the evaluation's weights to game results: the engine plays itself at a fixed depth from
// random openings, every quiet position is kept with the game's result, and the weights are
// those under which a logistic curve of the evaluation best predicts the results (the man's
// weight stays 100, the scale). Then the tuned weights play the current ones, at a fixed depth,
// each opening with both colours. Everything follows from the seed: no clock decides anything.
// Usage: tune_eval [GAMES] [SEED] [MATCH_GAMES]   (200 games, seed 1, 40 match games)
#include "match.h"
#include "server/rules/endgame.h"
#include "server/rules/engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace draughts;
using namespace draughts::bits;

namespace {

struct Sample
{
    Features features;
    double result = 0; // for white: 1, 0.5 or 0
};

EngineLimits fixedDepth(int depth, const Weights* weights)
{
    EngineLimits limits;
    limits.maxDepth = depth;
    limits.budget = std::chrono::hours(1); // depth and nodes decide, not the clock
    limits.maxNodes = 2'000'000;
    limits.weights = weights;
    return limits;
}

// 1, 0.5 or 0 for white; the positions on the way, when asked for.
double play(const Board& opening, const EngineLimits& white, const EngineLimits& black,
            std::vector<Position>* seen)
{
    return bench::playGame(opening, [&](const Board& board, Side side, int ply) {
        const Position position = fromBoard(board, side);
        if (seen != nullptr && ply >= 4 && !hasCapture(position))
            seen->push_back(position);
        forgetPositions(); // each move alike, whatever came before
        return *think(board, side, side == Side::White ? white : black).move;
    });
}

double sigmoid(double x)
{
    return 1 / (1 + std::exp(-x));
}

// Mean squared error of the predicted results; the scale turns hundredths of a man into odds.
double loss(const std::vector<Sample>& samples, const std::vector<double>& w, double scale)
{
    double total = 0;
    for (const Sample& s : samples) {
        double eval = 0;
        for (int i = 0; i < FeatureCount; ++i)
            eval += w[std::size_t(i)] * s.features[std::size_t(i)];
        const double error = s.result - sigmoid(scale * eval);
        total += error * error;
    }
    return total / double(samples.size());
}

} // namespace

int main(int argc, char* argv[])
{
    const int games = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const unsigned seed = argc > 2 ? unsigned(std::atoi(argv[2])) : 1;
    const int matchGames = argc > 3 ? std::max(2, std::atoi(argv[3])) : 40;
    endgameTables(); // ready from the start, so that every search sees the same

    std::mt19937 random(seed);
    std::vector<Sample> samples;
    double whiteScore = 0;
    const EngineLimits selfPlay = fixedDepth(4, nullptr);
    for (int game = 0; game < games; ++game) {
        std::vector<Position> seen;
        const double result = play(bench::randomOpening(random, 6), selfPlay, selfPlay, &seen);
        whiteScore += result;
        for (const Position& position : seen)
            samples.push_back({features(position), result});
    }
    std::printf("%d self-play games at depth 4 (white scored %.1f), %zu quiet positions\n", games,
                whiteScore, samples.size());

    std::vector<double> w(defaultWeights().begin(), defaultWeights().end());
    // The scale that best fits the current weights, then every weight but the man's.
    double scale = 0.01, best = loss(samples, w, scale);
    for (double s = 0.001; s < 0.05; s *= 1.05) {
        if (const double l = loss(samples, w, s); l < best)
            best = l, scale = s;
    }
    std::printf("scale %.4f, loss with the current weights %.6f\n", scale, best);
    for (int round = 0; round < 40; ++round) {
        bool improved = false;
        for (int i = 1; i < FeatureCount; ++i) {
            for (double step : {8.0, 2.0, 1.0, -1.0, -2.0, -8.0}) {
                w[std::size_t(i)] += step;
                if (const double l = loss(samples, w, scale); l < best) {
                    best = l, improved = true;
                    break;
                }
                w[std::size_t(i)] -= step;
            }
        }
        if (!improved)
            break;
    }
    Weights tuned{};
    std::printf("tuned (loss %.6f): {", best);
    for (int i = 0; i < FeatureCount; ++i) {
        tuned[std::size_t(i)] = int(std::lround(w[std::size_t(i)]));
        std::printf("%s%d", i > 0 ? ", " : "", tuned[std::size_t(i)]);
    }
    std::printf("}\n");
    std::fflush(stdout);

    // The tuned weights against the current ones.
    const EngineLimits mine = fixedDepth(6, &tuned), theirs = fixedDepth(6, nullptr);
    std::mt19937 openings(seed + 1000);
    double score = 0;
    for (int game = 0; game < matchGames / 2; ++game) {
        const Board opening = bench::randomOpening(openings, 4);
        score += play(opening, mine, theirs, nullptr);
        score += 1 - play(opening, theirs, mine, nullptr);
        std::printf("after %d games: tuned %.1f\n", 2 * game + 2, score);
        std::fflush(stdout);
    }
    std::printf("tuned against current weights at depth 6: %.1f / %d\n", score, matchGames / 2 * 2);
    return 0;
}
