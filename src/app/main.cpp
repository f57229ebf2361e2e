// Program entry: the Application does the work on the process's Host.
#include "app/Application.h"
#include "host/Host.h"

int main(int argc, char** argv)
{
    return Application(GetHost()).Run(argc, argv);
}
