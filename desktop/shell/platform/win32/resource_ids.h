#pragma once
// Resource ids shared by corvane.rc and the code that loads the resources.
#define CORVANE_ICON 1
