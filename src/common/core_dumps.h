#pragma once
// The programs hold typed passwords, pass phrases and keys in memory: a core file of the process
// would keep them on disk.

// Turns off core files for this process (and what it starts) and makes it non-dumpable, which
// also keeps other processes of the same user from attaching to it or reading its memory.
// False when either step was refused; the other is taken anyway.
bool DisableCoreDumps();
