/*
 * Passes the command line to Application::Run and returns its exit code.
 */
#include "shell/qt/application.h"

int main(int argc, char** argv) { return orvalis::Application::Run(argc, argv); }
