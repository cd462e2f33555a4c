// The install engine's two modal questions, each in a UI box of its own
// with its own loop around the frame routine.
#pragma once
#include <string>

// 1 overwrite (delete when deleting) this file, 2 keep it, 4 overwrite or
// delete every changed file of its folder, 5 keep them all, 3 cancel the
// whole installation (also when the box is switched away or the program is
// asked to quit meanwhile).
int ask_modified_file(const std::string& path, bool deleting);
// 1 for the first button, 0 for the second, 3 when the box is switched away
// or the program is asked to quit meanwhile.
int confirm_two_choices(const std::string& question, const std::string& first_label,
                        const std::string& first_text, const std::string& second_label,
                        const std::string& second_text);
// Makes ask_modified_file the install plan's question.
void hl_questions_install();
