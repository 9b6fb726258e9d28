#include "stdio_file.h"

bool close_written(FilePtr &f)
{
    return f && std::fclose(f.release()) == 0;
}
