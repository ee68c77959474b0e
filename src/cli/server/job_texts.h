#pragma once
// What a server command says about the files its job leaves and the writes that fail.

#include <string>
#include <vector>

#include "jobs/leftover_files.h"

// What the user is told about files RemoveJobFiles could not remove; empty when none.
std::string TemporariesLeftText(const std::vector<TFileLeft>& left);
// What a job told of the cause of its failure, to follow the code's own text; empty for none.
std::string DetailText(const std::string& detail);
// The words a failed write gets when the disk of one of the folders is full.
std::string FullDiskHint(const std::vector<std::string>& folders);
