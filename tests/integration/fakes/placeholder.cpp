/*
 * Defines one global integer, set to zero, and nothing else.
 */
namespace tressival::fakes {
int placeholder = 0;
}
