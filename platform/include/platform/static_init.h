// Ordered construction of a program's globals across files. Objects of a lower group are
// built before, and destroyed after, those of a higher group; within a file, definition order
// holds. Globals without a group are built after all groups.
#pragma once

#define AFX_STATIC_INIT_GROUP(n) __attribute__((init_priority(60000 + (n))))
