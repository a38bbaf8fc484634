#include "engine/job_settings.h"

#include "platform/static_init.h"

// Built after the application object (group 1) and the texts (group 2), destroyed before them.
#define INIT_CONVERSION_GLOBALS AFX_STATIC_INIT_GROUP(3)

INIT_CONVERSION_GLOBALS CStringArray g_fileList;
INIT_CONVERSION_GLOBALS CString g_outputDir;
INIT_CONVERSION_GLOBALS CString g_imageExt;
int g_sizeLevel;  // 0 until the first job sets it
