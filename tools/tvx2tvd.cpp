// tvx2tvd: the conversion run on the terminal (see tools/lib/batch_converter.h).
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "conversion/steps/conversion_steps.h"
#include "tools/lib/batch_converter.h"

int main(int argc, char* argv[]) {
  // The console writes to std::cerr, records whether stderr is a terminal, and takes a callback
  // that blocks the calling thread for the given number of milliseconds.
  const tools::BatchConsole console{std::cerr, ::isatty(STDERR_FILENO) != 0, [](int ms) {
                                      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                    }};
  // The converter's return value becomes the process exit status unchanged.
  return tools::run_batch_converter(argc, argv, conversion::steps::engine_kit, console);
}
