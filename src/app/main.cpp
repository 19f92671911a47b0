/*
 * Sets the environment while single-threaded; run then never returns.
 */
#include "duskmere/app/startup.hpp"

int main() {
  duskmere::app::prepare_environment();
  duskmere::app::run();
}
