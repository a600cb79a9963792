// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/gamesession.h"
#include "defs/wire.h"

#include <algorithm>
#include <cctype>

using draughts::Move;
using draughts::Side;

namespace {

std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// "32-28", "28x19x10": the squares named, or nothing when the text is no move.
std::optional<std::vector<int>> parseSquares(std::string_view text, bool& capture)
{
    std::vector<int> squares;
    capture = false;
    int value = -1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 99)
                return std::nullopt;
        } else if (c == '-' || c == 'x' || c == 'X') {
            if (value < 0)
                return std::nullopt;
            capture = capture || c != '-';
            squares.push_back(value);
            value = -1;
        } else {
            return std::nullopt;
        }
    }
    if (value < 0)
        return std::nullopt;
    squares.push_back(value);
    if (squares.size() < 2)
        return std::nullopt;
    return squares;
}

// A client's text as it may be echoed back: control characters (a CR or LF among them would
// reach the client as such) become "?".
std::string printable(std::string_view text)
{
    std::string shown(text);
    for (char& c : shown) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7f)
            c = '?';
    }
    return shown;
}

bool looksLikeMove(std::string_view text)
{
    return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

} // namespace

std::vector<std::string> GameSession::greeting()
{
    return {"Welcome to the Dravelin draughts server.",
            "Type NEW to start a game, HELP for the commands."};
}

std::vector<std::string> GameSession::help()
{
    // Plain sentences rather than columns: clients may show them in a proportional font.
    return {"Commands, one per line, in any case:",
            "NEW starts a new game: you play white, and white moves first.",
            "MOVE 32-28, or just 32-28, moves from square 32 to square 28.",
            "A capture names every square landed on, as in 28x19x10.",
            "BOARD sends the position again, with a line naming where the pieces stand.",
            "RESIGN gives the game up; QUIT says goodbye and closes the connection.",
            "Squares are numbered 1 to 50 along the dark squares, five to a row, left to right "
            "and top to bottom.",
            "The top row holds 1 to 5 (square 1 is its second square), the next row 6 to 10 "
            "(square 6 is its first), and so on down to 46 to 50 at the bottom.",
            "Black starts on 1 to 20 at the top, white on 31 to 50 at the bottom."};
}

std::string GameSession::piecesLine(std::string_view position)
{
    // Runs of neighbouring squares are written as ranges: "1-20, 25".
    const auto squaresWith = [position](char code) {
        std::string list;
        std::size_t square = 0;
        while (square < position.size()) {
            if (position[square] != code) {
                ++square;
                continue;
            }
            std::size_t last = square;
            while (last + 1 < position.size() && position[last + 1] == code)
                ++last;
            if (!list.empty())
                list += ", ";
            list += std::to_string(square + 1);
            if (last > square)
                list += "-" + std::to_string(last + 1);
            square = last + 1;
        }
        return list.empty() ? std::string("none") : list;
    };
    return "White men: " + squaresWith('w') + ". White kings: " + squaresWith('W') +
           ". Black men: " + squaresWith('z') + ". Black kings: " + squaresWith('Z') + ".";
}

std::string GameSession::positionLine() const
{
    return positionMessage(draughts::positionString(m_board));
}

Reply GameSession::handle(std::string_view line)
{
    const std::string_view text = trimmed(line);
    const std::string command = upper(text);

    if (command == "HELP")
        return {help()};
    if (command == "NEW")
        return newGame();
    if (command == "BOARD")
        return showBoard();
    if (command == "RESIGN")
        return resign();
    if (command == "QUIT")
        return {{"Goodbye."}, {}, true};
    if (command.starts_with("MOVE ") || command == "MOVE")
        return play(trimmed(text.substr(4)));
    if (looksLikeMove(text))
        return play(text);
    return notUnderstood(text);
}

Reply GameSession::newGame()
{
    m_board = draughts::startingBoard();
    m_playing = true;
    return {{"New game: you play white, white moves first.", positionLine()}, "new game"};
}

Reply GameSession::showBoard() const
{
    if (!m_playing && m_board == draughts::startingBoard())
        return {{"No game yet: type NEW to start one."}};
    return {{positionLine(), piecesLine(draughts::positionString(m_board))}};
}

Reply GameSession::resign()
{
    if (!m_playing)
        return {{"No game in progress: type NEW to start one."}};
    m_playing = false;
    return {{"You resign: black wins. Type NEW for another game."}, "white resigns"};
}

Reply GameSession::notUnderstood(std::string_view text)
{
    if (text.empty())
        return {{"Not understood: an empty line. Type HELP for the commands."}};
    return {{"Not understood: " + printable(text.substr(0, 60)) + ". Type HELP for the commands."}};
}

Reply GameSession::play(std::string_view text)
{
    if (!m_playing)
        return {{"No game in progress: type NEW to start one."}};

    bool captureWritten = false;
    const std::optional<std::vector<int>> squares = parseSquares(text, captureWritten);
    if (!squares)
        return {{"Not a move: write it as 32-28, or as 28x19x10 for a capture."}};
    for (int square : *squares) {
        if (square < 1 || square > 50)
            return {{"There is no square " + std::to_string(square) +
                     ": squares are numbered 1 to 50."}};
    }

    const std::string written(text);
    const std::vector<Move> legal = draughts::legalMoves(m_board, Side::White);
    const int from = squares->front();
    const std::vector<int> rest(squares->begin() + 1, squares->end());
    std::vector<Move> matches;
    for (const Move& move : legal) {
        if (move.from == from && (move.path == rest || (rest.size() == 1 && move.to() == rest[0])))
            matches.push_back(move);
    }

    if (matches.empty()) {
        if (!draughts::isPieceOf(m_board[std::size_t(from)], Side::White))
            return {{"Illegal move " + written + ": square " + std::to_string(from) +
                     " holds no white piece."}};
        if (!legal.empty() && legal.front().isCapture()) {
            const std::size_t most = legal.front().captured.size();
            if (captureWritten && most > 1)
                return {{"Illegal move " + written + ": you must take the most pieces (" +
                         std::to_string(most) + "), for example " + legal.front().notation() +
                         "."}};
            return {{"Illegal move " + written + ": a capture is compulsory, for example " +
                     legal.front().notation() + "."}};
        }
        return {{"Illegal move " + written + ": that piece cannot go there."}};
    }
    if (matches.size() > 1)
        return {{"Ambiguous move " + written + ": name every square landed on, for example " +
                 matches.front().notation() + "."}};

    const Move yours = matches.front();
    m_board = draughts::applyMove(m_board, yours);
    Reply reply{{"You play " + yours.notation() + ".", positionLine()},
                "white " + yours.notation()};

    draughts::SearchLimits limits;
    limits.depth = m_searchDepth;
    const std::optional<Move> answer = draughts::chooseMove(m_board, Side::Black, limits);
    if (!answer) {
        m_playing = false;
        reply.event += ", black has no move: white wins";
        reply.lines.push_back("Black has no move left: you win! Type NEW for another game.");
        return reply;
    }
    m_board = draughts::applyMove(m_board, *answer);
    reply.lines.push_back("Black plays " + answer->notation() + ".");
    reply.lines.push_back(positionLine());
    reply.event += ", black " + answer->notation();

    if (draughts::legalMoves(m_board, Side::White).empty()) {
        m_playing = false;
        reply.event += ", white has no move: black wins";
        reply.lines.push_back("You have no move left: black wins. Type NEW for another game.");
    }
    return reply;
}
