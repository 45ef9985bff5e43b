// The anchor of veldrin-tool's start-up figures (startup.py): a plain C++
// program linking what list links (libstdc++, libcdio, libiso9660), which
// prints the root folder of an ISO 9660 image, or one line without one.
#include <cdio/iso9660.h>
#include <stdio.h>

#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        printf("%s\n", std::string("usage: anchor [IMAGE]").c_str());
        return 0;
    }
    iso9660_t* iso = iso9660_open(argv[1]);
    if (!iso) return 1;
    CdioList_t* entries = iso9660_ifs_readdir(iso, "/");
    if (entries) {
        for (CdioListNode_t* node = _cdio_list_begin(entries); node;
             node = _cdio_list_node_next(node)) {
            iso9660_stat_t* stat = (iso9660_stat_t*)_cdio_list_node_data(node);
            printf("%s %u\n", stat->filename, (unsigned)stat->size);
        }
        iso9660_filelist_free(entries);
    }
    iso9660_close(iso);
    return 0;
}
