#include "Apps/Rastavo.h"

int main(int argc, char** argv) { return rastavo::Run(argc, argv); }
