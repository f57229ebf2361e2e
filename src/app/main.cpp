// Program entry: the Application does the work on the process's Host.
#include <cstring>

#include "app/Application.h"
#include "app/check/CheckCommand.h"
#include "host/Host.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "check") == 0)
        return check::RunCheckCommand(argc - 1, argv + 1);
    return Application(GetHost()).Run(argc, argv);
}
