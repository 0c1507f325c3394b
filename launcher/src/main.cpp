#include "launcher/launcher.h"

int main(int argc, char** argv) { return orvel::run_main(argc, argv); }
