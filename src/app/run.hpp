#pragma once

namespace tressival::app {

// The program's start-up; returns the process's exit code.
int run(int argc, char** argv);

}  // namespace tressival::app
