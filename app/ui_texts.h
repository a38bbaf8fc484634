// The user-interface texts, built once before start-up and destroyed at exit.
#pragma once

#include "platform/strings.h"

extern CString g_fontFace;  // the desktop's icon-title font face, filled when the main window opens
extern CString g_textBtnAddFiles;
extern CString g_textBtnRemove;
extern CString g_textBtnClear;
extern CString g_textBtnStart;
extern CString g_textBtnAbout;
extern CString g_textBtnChangeFolder;
extern CString g_textBtnOpenFolder;
extern CString g_textBtnWebsite;
extern CString g_textAboutBtnWebsite;
extern CString g_textAboutBtnShop;
extern CString g_textAbout;
extern CString g_textLabelSize;
extern CString g_textLabelFormat;
extern CString g_textLabelOutput;
extern CString g_textSizeLarge;
extern CString g_textSizeMedium;
extern CString g_textSizeSmall;
extern CString g_urlWebsite;
extern CString g_textHeaderTitle;
extern CString g_textMaker;
extern CString g_textHint;
extern CString g_textColPath;
extern CString g_textColStatus;
extern CString g_textSlogan;
extern CString g_textCaption;
