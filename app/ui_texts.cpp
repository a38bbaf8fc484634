// The texts, in the order they are built (after the application object, before the job
// settings); they are destroyed in reverse at exit.
#include "app/ui_texts.h"

#include "platform/static_init.h"

// Every text goes into init group 2, so it is built after the application object in group 1 and is
// ready before any window uses it.
#define INIT_UI_TEXTS AFX_STATIC_INIT_GROUP(2)

// Empty until the main window's OnInitDialog fills it from the system icon-title font.
INIT_UI_TEXTS CString g_fontFace;
INIT_UI_TEXTS CString g_textBtnAddFiles(u"添加文件");
INIT_UI_TEXTS CString g_textBtnRemove(u"移除文件");
INIT_UI_TEXTS CString g_textBtnClear(u"清空列表");
INIT_UI_TEXTS CString g_textBtnStart(u"开始转换");
INIT_UI_TEXTS CString g_textBtnAbout(u"关于我们");
INIT_UI_TEXTS CString g_textBtnChangeFolder(u"修改目录");
INIT_UI_TEXTS CString g_textBtnOpenFolder(u"打开目录");
INIT_UI_TEXTS CString g_textBtnWebsite(u"访问官网");
// The about box's website button has its own text, separate from the main window's button.
INIT_UI_TEXTS CString g_textAboutBtnWebsite(u"访问官网");
INIT_UI_TEXTS CString g_textAboutBtnShop(u"访问官方淘宝店");
// The about box draws this with DrawText in a 220 by 200 rectangle; with format 0 each CR LF
// starts a new line, and anything outside the rectangle is cut off.
INIT_UI_TEXTS CString g_textAbout(u"Folivant\r\n"
                                           u"版本：V8.2\r\n"
                                           u"XMPP：folivant@example.com\r\n"
                                           u"官网：www.example.com\r\n"
                                           u"Tarnell科技出品\r\n"
                                           u"官方正版，安全放心\r\n"
                                           u"Copyright © 2026 Tarnell科技");
INIT_UI_TEXTS CString g_textLabelSize(u"图片尺寸:");
INIT_UI_TEXTS CString g_textLabelFormat(u"图片格式:");
INIT_UI_TEXTS CString g_textLabelOutput(u"输出目录:");
INIT_UI_TEXTS CString g_textSizeLarge(u"大");
INIT_UI_TEXTS CString g_textSizeMedium(u"中");
INIT_UI_TEXTS CString g_textSizeSmall(u"小");
// Both website buttons give this address to the shell.
INIT_UI_TEXTS CString g_urlWebsite(u"https://www.example.com/");
INIT_UI_TEXTS CString g_textHeaderTitle(u"PDF、XPS文档批量转图片(JPG,PNG,BMP)");
INIT_UI_TEXTS CString g_textMaker(u"Tarnell科技");
INIT_UI_TEXTS CString g_textHint(u"提示:支持文件直接拖入列表");
INIT_UI_TEXTS CString g_textColPath(u"文件路径");
INIT_UI_TEXTS CString g_textColStatus(u"转换状态");
INIT_UI_TEXTS CString g_textSlogan(u"Tarnell官方正版，安全放心，官方下载-->>");
// A second start finds the first window by this exact title, so the caption set on the window and
// this string must stay the same.
INIT_UI_TEXTS CString g_textCaption(u"Folivant V8.2    <支持PDF、XPS文档批量转图片>");
