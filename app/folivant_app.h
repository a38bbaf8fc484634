// The application object.
#pragma once

#include "platform/application.h"

class CFolivantApp : public CWinApp {
public:
    CFolivantApp();
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

// The single application object, built before the user-interface texts.
extern CFolivantApp theApp;
