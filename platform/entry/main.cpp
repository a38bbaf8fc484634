// The program's entry: the application object and the globals are built before main by the
// program's own static initialisation; main starts the user-interface thread and hands over
// to the application.
#include "platform/application.h"
#include "platform/process.h"
#include "user/session_end.h"
#include "user/ui_thread.h"

int main(int argc, char** argv)
{
    platform::OpenMissingStandardStreams();
    platform::SurviveBrokenPipes();
    platform::StartUi(argc, argv);
    platform::WatchSessionEnd();
    int exitCode = 0;
    if (CWinApp* app = AfxGetApp()) {
        if (app->InitInstance())
            exitCode = app->Run();
        else
            exitCode = app->ExitInstance();
    }
    platform::StopUi();
    return exitCode;
}
