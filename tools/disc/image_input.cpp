/*
 * Settles a disc movie's kind and checks its size before any of its bytes are copied out for the
 * player.
 */
#include "disc/image_input.h"

#include "common/failure.h"
#include "common/kinds.h"

void OpenImageMovieInput(const std::string& imagePath, const std::string& inner,
                         const std::string& kindOverride, MovieInput* input) {
    input->path = imagePath + "//" + inner;
    input->linkFolder.clear();
    DiscImagePtr image = OpenDiscImage(imagePath);
    // Refers into the image's own list, so `image` must outlive it.
    const DiscFile& file = FindDiscFile(image.get(), inner);
    std::string asName;
    if (!kindOverride.empty()) {
        if (!ParseKind(kindOverride, &input->kind)) {
            Fail("--kind: '" + kindOverride + "' is not opening, ending, lms or a movie's name");
        }
        // The file's own name may suggest another kind, or none.
        asName = KindFileName(input->kind);
    } else if (!file.movie) {
        Fail(file.path + " is not named like a movie; give --kind");
    } else {
        input->kind = file.kind;
    }
    // 2147483647 bytes still pass; one more fails.
    if (file.size > INT32_MAX) Fail("too large: the player's offsets are 32-bit");
    input->size = file.size;
    ExtractToTempFolder(image.get(), file, asName, &input->linkFolder, &input->playPath);
}
