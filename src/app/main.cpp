// Orvane IRC: application entry.
#include "AppMain.h"

int main(int argc, char **argv)
{
    TOrvaneApplication app(argc, argv);
    return RunOrvaneIRC(app);
}
