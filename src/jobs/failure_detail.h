#pragma once
// The cause a failed backup or restore gives under its message, in the language of the text
// lookup (the window program's user's; English in krt-archive).

#include <exception>
#include <string>

enum class TFileStep { Opening, Creating, Reading, Writing };

// "<step> <path>: <why>", the step in words.
std::string FileStepDetail(TFileStep step, const std::string& path, const std::string& why);
// "server error N: message" for an error the server numbered, else the text.
std::string ServerErrorDetail(const std::exception& e);
