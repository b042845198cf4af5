// The command loop: prompt, split, dispatch through the command table, and
// the report of failed operations.
#pragma once

#include <string>
#include <utility>

namespace gannet {

// (word, rest): the text before the first space and the text after it (that
// one space is consumed; further spaces stay at the start of the rest). A
// line without a space is all word.
std::pair<std::string, std::string> SplitWord(const std::string &line);

// Carries out one command line, as one turn of the loop does after reading it.
void RunCommandLine(const std::string &line);

// Prompts, reads and carries out lines until "bye" or the end of input.
void CommandLoop();

}  // namespace gannet
