/*
 * An empty apply(): every window keeps following the desktop's palette.
 */
#include "app/AppTheme.h"

void AppTheme::apply() {}
