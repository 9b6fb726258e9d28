/*
 * Gives the configuration hook an out-of-line destructor and an empty plugin_init.
 */
#include "EmsConfig.h"

EmsConfig::~EmsConfig() = default;

void EmsConfig::plugin_init() {}
