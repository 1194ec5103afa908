// The shortest decimal digits of a double.
#include "support/shortest_digits.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace duru {

namespace {

// g(e) = floor(10^e * 2^(127 - floor(log2(10^e)))) + 1 for e from -292 to 324, as high and low 64-bit
// halves: 10^e as a 128-bit fraction rounded up, always in (2^127, 2^128).
struct Power128 {
  // The order of the two members matters: each table row lists the leading 64 bits first, and the
  // products below pair high with the upper half of a 128-bit multiplication.
  std::uint64_t high, low;
};
// The entry for 10^e sits at index e - kMinPowerExponent, so 10^0 is at index 292. Changing the
// first row of the table means changing this constant with it, or every lookup shifts to a wrong
// power.
constexpr int kMinPowerExponent = -292;
// Because each entry is the floor plus one, even powers that fit exactly end in an extra unit:
// 10^1 is 10 * 2^124, whose high half is 0xa000000000000000, stored with a low half of 1 instead
// of 0. Both searches below have to allow for that unit when they ask whether a product is exact.
constexpr Power128 kPowersOfTen[] = {
    {0xff77b1fcbebcdc4fu, 0x25e8e89c13bb0f7bu},  // 10^-292
    {0x9faacf3df73609b1u, 0x77b191618c54e9adu},  // 10^-291
    {0xc795830d75038c1du, 0xd59df5b9ef6a2418u},  // 10^-290
    {0xf97ae3d0d2446f25u, 0x4b0573286b44ad1eu},  // 10^-289
    {0x9becce62836ac577u, 0x4ee367f9430aec33u},  // 10^-288
    {0xc2e801fb244576d5u, 0x229c41f793cda740u},  // 10^-287
    {0xf3a20279ed56d48au, 0x6b43527578c11110u},  // 10^-286
    {0x9845418c345644d6u, 0x830a13896b78aaaau},  // 10^-285
    {0xbe5691ef416bd60cu, 0x23cc986bc656d554u},  // 10^-284
    {0xedec366b11c6cb8fu, 0x2cbfbe86b7ec8aa9u},  // 10^-283
    {0x94b3a202eb1c3f39u, 0x7bf7d71432f3d6aau},  // 10^-282
    {0xb9e08a83a5e34f07u, 0xdaf5ccd93fb0cc54u},  // 10^-281
    {0xe858ad248f5c22c9u, 0xd1b3400f8f9cff69u},  // 10^-280
    {0x91376c36d99995beu, 0x23100809b9c21fa2u},  // 10^-279
    {0xb58547448ffffb2du, 0xabd40a0c2832a78bu},  // 10^-278
    {0xe2e69915b3fff9f9u, 0x16c90c8f323f516du},  // 10^-277
    {0x8dd01fad907ffc3bu, 0xae3da7d97f6792e4u},  // 10^-276
    {0xb1442798f49ffb4au, 0x99cd11cfdf41779du},  // 10^-275
    {0xdd95317f31c7fa1du, 0x40405643d711d584u},  // 10^-274
    {0x8a7d3eef7f1cfc52u, 0x482835ea666b2573u},  // 10^-273
    {0xad1c8eab5ee43b66u, 0xda3243650005eed0u},  // 10^-272
    {0xd863b256369d4a40u, 0x90bed43e40076a83u},  // 10^-271
    {0x873e4f75e2224e68u, 0x5a7744a6e804a292u},  // 10^-270
    {0xa90de3535aaae202u, 0x711515d0a205cb37u},  // 10^-269
    {0xd3515c2831559a83u, 0x0d5a5b44ca873e04u},  // 10^-268
    {0x8412d9991ed58091u, 0xe858790afe9486c3u},  // 10^-267
    {0xa5178fff668ae0b6u, 0x626e974dbe39a873u},  // 10^-266
    {0xce5d73ff402d98e3u, 0xfb0a3d212dc81290u},  // 10^-265
    {0x80fa687f881c7f8eu, 0x7ce66634bc9d0b9au},  // 10^-264
    {0xa139029f6a239f72u, 0x1c1fffc1ebc44e81u},  // 10^-263
    {0xc987434744ac874eu, 0xa327ffb266b56221u},  // 10^-262
    {0xfbe9141915d7a922u, 0x4bf1ff9f0062baa9u},  // 10^-261
    {0x9d71ac8fada6c9b5u, 0x6f773fc3603db4aau},  // 10^-260
    {0xc4ce17b399107c22u, 0xcb550fb4384d21d4u},  // 10^-259
    {0xf6019da07f549b2bu, 0x7e2a53a146606a49u},  // 10^-258
    {0x99c102844f94e0fbu, 0x2eda7444cbfc426eu},  // 10^-257
    {0xc0314325637a1939u, 0xfa911155fefb5309u},  // 10^-256
    {0xf03d93eebc589f88u, 0x793555ab7eba27cbu},  // 10^-255
    {0x96267c7535b763b5u, 0x4bc1558b2f3458dfu},  // 10^-254
    {0xbbb01b9283253ca2u, 0x9eb1aaedfb016f17u},  // 10^-253
    {0xea9c227723ee8bcbu, 0x465e15a979c1caddu},  // 10^-252
    {0x92a1958a7675175fu, 0x0bfacd89ec191ecau},  // 10^-251
    {0xb749faed14125d36u, 0xcef980ec671f667cu},  // 10^-250
    {0xe51c79a85916f484u, 0x82b7e12780e7401bu},  // 10^-249
    {0x8f31cc0937ae58d2u, 0xd1b2ecb8b0908811u},  // 10^-248
    {0xb2fe3f0b8599ef07u, 0x861fa7e6dcb4aa16u},  // 10^-247
    {0xdfbdcece67006ac9u, 0x67a791e093e1d49bu},  // 10^-246
    {0x8bd6a141006042bdu, 0xe0c8bb2c5c6d24e1u},  // 10^-245
    {0xaecc49914078536du, 0x58fae9f773886e19u},  // 10^-244
    {0xda7f5bf590966848u, 0xaf39a475506a899fu},  // 10^-243
    {0x888f99797a5e012du, 0x6d8406c952429604u},  // 10^-242
    {0xaab37fd7d8f58178u, 0xc8e5087ba6d33b84u},  // 10^-241
    {0xd5605fcdcf32e1d6u, 0xfb1e4a9a90880a65u},  // 10^-240
    {0x855c3be0a17fcd26u, 0x5cf2eea09a550680u},  // 10^-239
    {0xa6b34ad8c9dfc06fu, 0xf42faa48c0ea481fu},  // 10^-238
    {0xd0601d8efc57b08bu, 0xf13b94daf124da27u},  // 10^-237
    {0x823c12795db6ce57u, 0x76c53d08d6b70859u},  // 10^-236
    {0xa2cb1717b52481edu, 0x54768c4b0c64ca6fu},  // 10^-235
    {0xcb7ddcdda26da268u, 0xa9942f5dcf7dfd0au},  // 10^-234
    {0xfe5d54150b090b02u, 0xd3f93b35435d7c4du},  // 10^-233
    {0x9efa548d26e5a6e1u, 0xc47bc5014a1a6db0u},  // 10^-232
    {0xc6b8e9b0709f109au, 0x359ab6419ca1091cu},  // 10^-231
    {0xf867241c8cc6d4c0u, 0xc30163d203c94b63u},  // 10^-230
    {0x9b407691d7fc44f8u, 0x79e0de63425dcf1eu},  // 10^-229
    {0xc21094364dfb5636u, 0x985915fc12f542e5u},  // 10^-228
    {0xf294b943e17a2bc4u, 0x3e6f5b7b17b2939eu},  // 10^-227
    {0x979cf3ca6cec5b5au, 0xa705992ceecf9c43u},  // 10^-226
    {0xbd8430bd08277231u, 0x50c6ff782a838354u},  // 10^-225
    {0xece53cec4a314ebdu, 0xa4f8bf5635246429u},  // 10^-224
    {0x940f4613ae5ed136u, 0x871b7795e136be9au},  // 10^-223
    {0xb913179899f68584u, 0x28e2557b59846e40u},  // 10^-222
    {0xe757dd7ec07426e5u, 0x331aeada2fe589d0u},  // 10^-221
    {0x9096ea6f3848984fu, 0x3ff0d2c85def7622u},  // 10^-220
    {0xb4bca50b065abe63u, 0x0fed077a756b53aau},  // 10^-219
    {0xe1ebce4dc7f16dfbu, 0xd3e8495912c62895u},  // 10^-218
    {0x8d3360f09cf6e4bdu, 0x64712dd7abbbd95du},  // 10^-217
    {0xb080392cc4349decu, 0xbd8d794d96aacfb4u},  // 10^-216
    {0xdca04777f541c567u, 0xecf0d7a0fc5583a1u},  // 10^-215
    {0x89e42caaf9491b60u, 0xf41686c49db57245u},  // 10^-214
    {0xac5d37d5b79b6239u, 0x311c2875c522ced6u},  // 10^-213
    {0xd77485cb25823ac7u, 0x7d633293366b828cu},  // 10^-212
    {0x86a8d39ef77164bcu, 0xae5dff9c02033198u},  // 10^-211
    {0xa8530886b54dbdebu, 0xd9f57f830283fdfdu},  // 10^-210
    {0xd267caa862a12d66u, 0xd072df63c324fd7cu},  // 10^-209
    {0x8380dea93da4bc60u, 0x4247cb9e59f71e6eu},  // 10^-208
    {0xa46116538d0deb78u, 0x52d9be85f074e609u},  // 10^-207
    {0xcd795be870516656u, 0x67902e276c921f8cu},  // 10^-206
    {0x806bd9714632dff6u, 0x00ba1cd8a3db53b7u},  // 10^-205
    {0xa086cfcd97bf97f3u, 0x80e8a40eccd228a5u},  // 10^-204
    {0xc8a883c0fdaf7df0u, 0x6122cd128006b2ceu},  // 10^-203
    {0xfad2a4b13d1b5d6cu, 0x796b805720085f82u},  // 10^-202
    {0x9cc3a6eec6311a63u, 0xcbe3303674053bb1u},  // 10^-201
    {0xc3f490aa77bd60fcu, 0xbedbfc4411068a9du},  // 10^-200
    {0xf4f1b4d515acb93bu, 0xee92fb5515482d45u},  // 10^-199
    {0x991711052d8bf3c5u, 0x751bdd152d4d1c4bu},  // 10^-198
    {0xbf5cd54678eef0b6u, 0xd262d45a78a0635eu},  // 10^-197
    {0xef340a98172aace4u, 0x86fb897116c87c35u},  // 10^-196
    {0x9580869f0e7aac0eu, 0xd45d35e6ae3d4da1u},  // 10^-195
    {0xbae0a846d2195712u, 0x8974836059cca10au},  // 10^-194
    {0xe998d258869facd7u, 0x2bd1a438703fc94cu},  // 10^-193
    {0x91ff83775423cc06u, 0x7b6306a34627ddd0u},  // 10^-192
    {0xb67f6455292cbf08u, 0x1a3bc84c17b1d543u},  // 10^-191
    {0xe41f3d6a7377eecau, 0x20caba5f1d9e4a94u},  // 10^-190
    {0x8e938662882af53eu, 0x547eb47b7282ee9du},  // 10^-189
    {0xb23867fb2a35b28du, 0xe99e619a4f23aa44u},  // 10^-188
    {0xdec681f9f4c31f31u, 0x6405fa00e2ec94d5u},  // 10^-187
    {0x8b3c113c38f9f37eu, 0xde83bc408dd3dd05u},  // 10^-186
    {0xae0b158b4738705eu, 0x9624ab50b148d446u},  // 10^-185
    {0xd98ddaee19068c76u, 0x3badd624dd9b0958u},  // 10^-184
    {0x87f8a8d4cfa417c9u, 0xe54ca5d70a80e5d7u},  // 10^-183
    {0xa9f6d30a038d1dbcu, 0x5e9fcf4ccd211f4du},  // 10^-182
    {0xd47487cc8470652bu, 0x7647c32000696720u},  // 10^-181
    {0x84c8d4dfd2c63f3bu, 0x29ecd9f40041e074u},  // 10^-180
    {0xa5fb0a17c777cf09u, 0xf468107100525891u},  // 10^-179
    {0xcf79cc9db955c2ccu, 0x7182148d4066eeb5u},  // 10^-178
    {0x81ac1fe293d599bfu, 0xc6f14cd848405531u},  // 10^-177
    {0xa21727db38cb002fu, 0xb8ada00e5a506a7du},  // 10^-176
    {0xca9cf1d206fdc03bu, 0xa6d90811f0e4851du},  // 10^-175
    {0xfd442e4688bd304au, 0x908f4a166d1da664u},  // 10^-174
    {0x9e4a9cec15763e2eu, 0x9a598e4e043287ffu},  // 10^-173
    {0xc5dd44271ad3cdbau, 0x40eff1e1853f29feu},  // 10^-172
    {0xf7549530e188c128u, 0xd12bee59e68ef47du},  // 10^-171
    {0x9a94dd3e8cf578b9u, 0x82bb74f8301958cfu},  // 10^-170
    {0xc13a148e3032d6e7u, 0xe36a52363c1faf02u},  // 10^-169
    {0xf18899b1bc3f8ca1u, 0xdc44e6c3cb279ac2u},  // 10^-168
    {0x96f5600f15a7b7e5u, 0x29ab103a5ef8c0bau},  // 10^-167
    {0xbcb2b812db11a5deu, 0x7415d448f6b6f0e8u},  // 10^-166
    {0xebdf661791d60f56u, 0x111b495b3464ad22u},  // 10^-165
    {0x936b9fcebb25c995u, 0xcab10dd900beec35u},  // 10^-164
    {0xb84687c269ef3bfbu, 0x3d5d514f40eea743u},  // 10^-163
    {0xe65829b3046b0afau, 0x0cb4a5a3112a5113u},  // 10^-162
    {0x8ff71a0fe2c2e6dcu, 0x47f0e785eaba72acu},  // 10^-161
    {0xb3f4e093db73a093u, 0x59ed216765690f57u},  // 10^-160
    {0xe0f218b8d25088b8u, 0x306869c13ec3532du},  // 10^-159
    {0x8c974f7383725573u, 0x1e414218c73a13fcu},  // 10^-158
    {0xafbd2350644eeacfu, 0xe5d1929ef90898fbu},  // 10^-157
    {0xdbac6c247d62a583u, 0xdf45f746b74abf3au},  // 10^-156
    {0x894bc396ce5da772u, 0x6b8bba8c328eb784u},  // 10^-155
    {0xab9eb47c81f5114fu, 0x066ea92f3f326565u},  // 10^-154
    {0xd686619ba27255a2u, 0xc80a537b0efefebeu},  // 10^-153
    {0x8613fd0145877585u, 0xbd06742ce95f5f37u},  // 10^-152
    {0xa798fc4196e952e7u, 0x2c48113823b73705u},  // 10^-151
    {0xd17f3b51fca3a7a0u, 0xf75a15862ca504c6u},  // 10^-150
    {0x82ef85133de648c4u, 0x9a984d73dbe722fcu},  // 10^-149
    {0xa3ab66580d5fdaf5u, 0xc13e60d0d2e0ebbbu},  // 10^-148
    {0xcc963fee10b7d1b3u, 0x318df905079926a9u},  // 10^-147
    {0xffbbcfe994e5c61fu, 0xfdf17746497f7053u},  // 10^-146
    {0x9fd561f1fd0f9bd3u, 0xfeb6ea8bedefa634u},  // 10^-145
    {0xc7caba6e7c5382c8u, 0xfe64a52ee96b8fc1u},  // 10^-144
    {0xf9bd690a1b68637bu, 0x3dfdce7aa3c673b1u},  // 10^-143
    {0x9c1661a651213e2du, 0x06bea10ca65c084fu},  // 10^-142
    {0xc31bfa0fe5698db8u, 0x486e494fcff30a63u},  // 10^-141
    {0xf3e2f893dec3f126u, 0x5a89dba3c3efccfbu},  // 10^-140
    {0x986ddb5c6b3a76b7u, 0xf89629465a75e01du},  // 10^-139
    {0xbe89523386091465u, 0xf6bbb397f1135824u},  // 10^-138
    {0xee2ba6c0678b597fu, 0x746aa07ded582e2du},  // 10^-137
    {0x94db483840b717efu, 0xa8c2a44eb4571cddu},  // 10^-136
    {0xba121a4650e4ddebu, 0x92f34d62616ce414u},  // 10^-135
    {0xe896a0d7e51e1566u, 0x77b020baf9c81d18u},  // 10^-134
    {0x915e2486ef32cd60u, 0x0ace1474dc1d122fu},  // 10^-133
    {0xb5b5ada8aaff80b8u, 0x0d819992132456bbu},  // 10^-132
    {0xe3231912d5bf60e6u, 0x10e1fff697ed6c6au},  // 10^-131
    {0x8df5efabc5979c8fu, 0xca8d3ffa1ef463c2u},  // 10^-130
    {0xb1736b96b6fd83b3u, 0xbd308ff8a6b17cb3u},  // 10^-129
    {0xddd0467c64bce4a0u, 0xac7cb3f6d05ddbdfu},  // 10^-128
    {0x8aa22c0dbef60ee4u, 0x6bcdf07a423aa96cu},  // 10^-127
    {0xad4ab7112eb3929du, 0x86c16c98d2c953c7u},  // 10^-126
    {0xd89d64d57a607744u, 0xe871c7bf077ba8b8u},  // 10^-125
    {0x87625f056c7c4a8bu, 0x11471cd764ad4973u},  // 10^-124
    {0xa93af6c6c79b5d2du, 0xd598e40d3dd89bd0u},  // 10^-123
    {0xd389b47879823479u, 0x4aff1d108d4ec2c4u},  // 10^-122
    {0x843610cb4bf160cbu, 0xcedf722a585139bbu},  // 10^-121
    {0xa54394fe1eedb8feu, 0xc2974eb4ee658829u},  // 10^-120
    {0xce947a3da6a9273eu, 0x733d226229feea33u},  // 10^-119
    {0x811ccc668829b887u, 0x0806357d5a3f5260u},  // 10^-118
    {0xa163ff802a3426a8u, 0xca07c2dcb0cf26f8u},  // 10^-117
    {0xc9bcff6034c13052u, 0xfc89b393dd02f0b6u},  // 10^-116
    {0xfc2c3f3841f17c67u, 0xbbac2078d443ace3u},  // 10^-115
    {0x9d9ba7832936edc0u, 0xd54b944b84aa4c0eu},  // 10^-114
    {0xc5029163f384a931u, 0x0a9e795e65d4df12u},  // 10^-113
    {0xf64335bcf065d37du, 0x4d4617b5ff4a16d6u},  // 10^-112
    {0x99ea0196163fa42eu, 0x504bced1bf8e4e46u},  // 10^-111
    {0xc06481fb9bcf8d39u, 0xe45ec2862f71e1d7u},  // 10^-110
    {0xf07da27a82c37088u, 0x5d767327bb4e5a4du},  // 10^-109
    {0x964e858c91ba2655u, 0x3a6a07f8d510f870u},  // 10^-108
    {0xbbe226efb628afeau, 0x890489f70a55368cu},  // 10^-107
    {0xeadab0aba3b2dbe5u, 0x2b45ac74ccea842fu},  // 10^-106
    {0x92c8ae6b464fc96fu, 0x3b0b8bc90012929eu},  // 10^-105
    {0xb77ada0617e3bbcbu, 0x09ce6ebb40173745u},  // 10^-104
    {0xe55990879ddcaabdu, 0xcc420a6a101d0516u},  // 10^-103
    {0x8f57fa54c2a9eab6u, 0x9fa946824a12232eu},  // 10^-102
    {0xb32df8e9f3546564u, 0x47939822dc96abfau},  // 10^-101
    {0xdff9772470297ebdu, 0x59787e2b93bc56f8u},  // 10^-100
    {0x8bfbea76c619ef36u, 0x57eb4edb3c55b65bu},  // 10^-99
    {0xaefae51477a06b03u, 0xede622920b6b23f2u},  // 10^-98
    {0xdab99e59958885c4u, 0xe95fab368e45eceeu},  // 10^-97
    {0x88b402f7fd75539bu, 0x11dbcb0218ebb415u},  // 10^-96
    {0xaae103b5fcd2a881u, 0xd652bdc29f26a11au},  // 10^-95
    {0xd59944a37c0752a2u, 0x4be76d3346f04960u},  // 10^-94
    {0x857fcae62d8493a5u, 0x6f70a4400c562ddcu},  // 10^-93
    {0xa6dfbd9fb8e5b88eu, 0xcb4ccd500f6bb953u},  // 10^-92
    {0xd097ad07a71f26b2u, 0x7e2000a41346a7a8u},  // 10^-91
    {0x825ecc24c873782fu, 0x8ed400668c0c28c9u},  // 10^-90
    {0xa2f67f2dfa90563bu, 0x728900802f0f32fbu},  // 10^-89
    {0xcbb41ef979346bcau, 0x4f2b40a03ad2ffbau},  // 10^-88
    {0xfea126b7d78186bcu, 0xe2f610c84987bfa9u},  // 10^-87
    {0x9f24b832e6b0f436u, 0x0dd9ca7d2df4d7cau},  // 10^-86
    {0xc6ede63fa05d3143u, 0x91503d1c79720dbcu},  // 10^-85
    {0xf8a95fcf88747d94u, 0x75a44c6397ce912bu},  // 10^-84
    {0x9b69dbe1b548ce7cu, 0xc986afbe3ee11abbu},  // 10^-83
    {0xc24452da229b021bu, 0xfbe85badce996169u},  // 10^-82
    {0xf2d56790ab41c2a2u, 0xfae27299423fb9c4u},  // 10^-81
    {0x97c560ba6b0919a5u, 0xdccd879fc967d41bu},  // 10^-80
    {0xbdb6b8e905cb600fu, 0x5400e987bbc1c921u},  // 10^-79
    {0xed246723473e3813u, 0x290123e9aab23b69u},  // 10^-78
    {0x9436c0760c86e30bu, 0xf9a0b6720aaf6522u},  // 10^-77
    {0xb94470938fa89bceu, 0xf808e40e8d5b3e6au},  // 10^-76
    {0xe7958cb87392c2c2u, 0xb60b1d1230b20e05u},  // 10^-75
    {0x90bd77f3483bb9b9u, 0xb1c6f22b5e6f48c3u},  // 10^-74
    {0xb4ecd5f01a4aa828u, 0x1e38aeb6360b1af4u},  // 10^-73
    {0xe2280b6c20dd5232u, 0x25c6da63c38de1b1u},  // 10^-72
    {0x8d590723948a535fu, 0x579c487e5a38ad0fu},  // 10^-71
    {0xb0af48ec79ace837u, 0x2d835a9df0c6d852u},  // 10^-70
    {0xdcdb1b2798182244u, 0xf8e431456cf88e66u},  // 10^-69
    {0x8a08f0f8bf0f156bu, 0x1b8e9ecb641b5900u},  // 10^-68
    {0xac8b2d36eed2dac5u, 0xe272467e3d222f40u},  // 10^-67
    {0xd7adf884aa879177u, 0x5b0ed81dcc6abb10u},  // 10^-66
    {0x86ccbb52ea94baeau, 0x98e947129fc2b4eau},  // 10^-65
    {0xa87fea27a539e9a5u, 0x3f2398d747b36225u},  // 10^-64
    {0xd29fe4b18e88640eu, 0x8eec7f0d19a03aaeu},  // 10^-63
    {0x83a3eeeef9153e89u, 0x1953cf68300424adu},  // 10^-62
    {0xa48ceaaab75a8e2bu, 0x5fa8c3423c052dd8u},  // 10^-61
    {0xcdb02555653131b6u, 0x3792f412cb06794eu},  // 10^-60
    {0x808e17555f3ebf11u, 0xe2bbd88bbee40bd1u},  // 10^-59
    {0xa0b19d2ab70e6ed6u, 0x5b6aceaeae9d0ec5u},  // 10^-58
    {0xc8de047564d20a8bu, 0xf245825a5a445276u},  // 10^-57
    {0xfb158592be068d2eu, 0xeed6e2f0f0d56713u},  // 10^-56
    {0x9ced737bb6c4183du, 0x55464dd69685606cu},  // 10^-55
    {0xc428d05aa4751e4cu, 0xaa97e14c3c26b887u},  // 10^-54
    {0xf53304714d9265dfu, 0xd53dd99f4b3066a9u},  // 10^-53
    {0x993fe2c6d07b7fabu, 0xe546a8038efe402au},  // 10^-52
    {0xbf8fdb78849a5f96u, 0xde98520472bdd034u},  // 10^-51
    {0xef73d256a5c0f77cu, 0x963e66858f6d4441u},  // 10^-50
    {0x95a8637627989aadu, 0xdde7001379a44aa9u},  // 10^-49
    {0xbb127c53b17ec159u, 0x5560c018580d5d53u},  // 10^-48
    {0xe9d71b689dde71afu, 0xaab8f01e6e10b4a7u},  // 10^-47
    {0x9226712162ab070du, 0xcab3961304ca70e9u},  // 10^-46
    {0xb6b00d69bb55c8d1u, 0x3d607b97c5fd0d23u},  // 10^-45
    {0xe45c10c42a2b3b05u, 0x8cb89a7db77c506bu},  // 10^-44
    {0x8eb98a7a9a5b04e3u, 0x77f3608e92adb243u},  // 10^-43
    {0xb267ed1940f1c61cu, 0x55f038b237591ed4u},  // 10^-42
    {0xdf01e85f912e37a3u, 0x6b6c46dec52f6689u},  // 10^-41
    {0x8b61313bbabce2c6u, 0x2323ac4b3b3da016u},  // 10^-40
    {0xae397d8aa96c1b77u, 0xabec975e0a0d081bu},  // 10^-39
    {0xd9c7dced53c72255u, 0x96e7bd358c904a22u},  // 10^-38
    {0x881cea14545c7575u, 0x7e50d64177da2e55u},  // 10^-37
    {0xaa242499697392d2u, 0xdde50bd1d5d0b9eau},  // 10^-36
    {0xd4ad2dbfc3d07787u, 0x955e4ec64b44e865u},  // 10^-35
    {0x84ec3c97da624ab4u, 0xbd5af13bef0b113fu},  // 10^-34
    {0xa6274bbdd0fadd61u, 0xecb1ad8aeacdd58fu},  // 10^-33
    {0xcfb11ead453994bau, 0x67de18eda5814af3u},  // 10^-32
    {0x81ceb32c4b43fcf4u, 0x80eacf948770ced8u},  // 10^-31
    {0xa2425ff75e14fc31u, 0xa1258379a94d028eu},  // 10^-30
    {0xcad2f7f5359a3b3eu, 0x096ee45813a04331u},  // 10^-29
    {0xfd87b5f28300ca0du, 0x8bca9d6e188853fdu},  // 10^-28
    {0x9e74d1b791e07e48u, 0x775ea264cf55347eu},  // 10^-27
    {0xc612062576589ddau, 0x95364afe032a819eu},  // 10^-26
    {0xf79687aed3eec551u, 0x3a83ddbd83f52205u},  // 10^-25
    {0x9abe14cd44753b52u, 0xc4926a9672793543u},  // 10^-24
    {0xc16d9a0095928a27u, 0x75b7053c0f178294u},  // 10^-23
    {0xf1c90080baf72cb1u, 0x5324c68b12dd6339u},  // 10^-22
    {0x971da05074da7beeu, 0xd3f6fc16ebca5e04u},  // 10^-21
    {0xbce5086492111aeau, 0x88f4bb1ca6bcf585u},  // 10^-20
    {0xec1e4a7db69561a5u, 0x2b31e9e3d06c32e6u},  // 10^-19
    {0x9392ee8e921d5d07u, 0x3aff322e62439fd0u},  // 10^-18
    {0xb877aa3236a4b449u, 0x09befeb9fad487c3u},  // 10^-17
    {0xe69594bec44de15bu, 0x4c2ebe687989a9b4u},  // 10^-16
    {0x901d7cf73ab0acd9u, 0x0f9d37014bf60a11u},  // 10^-15
    {0xb424dc35095cd80fu, 0x538484c19ef38c95u},  // 10^-14
    {0xe12e13424bb40e13u, 0x2865a5f206b06fbau},  // 10^-13
    {0x8cbccc096f5088cbu, 0xf93f87b7442e45d4u},  // 10^-12
    {0xafebff0bcb24aafeu, 0xf78f69a51539d749u},  // 10^-11
    {0xdbe6fecebdedd5beu, 0xb573440e5a884d1cu},  // 10^-10
    {0x89705f4136b4a597u, 0x31680a88f8953031u},  // 10^-9
    {0xabcc77118461cefcu, 0xfdc20d2b36ba7c3eu},  // 10^-8
    {0xd6bf94d5e57a42bcu, 0x3d32907604691b4du},  // 10^-7
    {0x8637bd05af6c69b5u, 0xa63f9a49c2c1b110u},  // 10^-6
    {0xa7c5ac471b478423u, 0x0fcf80dc33721d54u},  // 10^-5
    {0xd1b71758e219652bu, 0xd3c36113404ea4a9u},  // 10^-4
    {0x83126e978d4fdf3bu, 0x645a1cac083126eau},  // 10^-3
    {0xa3d70a3d70a3d70au, 0x3d70a3d70a3d70a4u},  // 10^-2
    {0xccccccccccccccccu, 0xcccccccccccccccdu},  // 10^-1
    {0x8000000000000000u, 0x0000000000000001u},  // 10^0
    {0xa000000000000000u, 0x0000000000000001u},  // 10^1
    {0xc800000000000000u, 0x0000000000000001u},  // 10^2
    {0xfa00000000000000u, 0x0000000000000001u},  // 10^3
    {0x9c40000000000000u, 0x0000000000000001u},  // 10^4
    {0xc350000000000000u, 0x0000000000000001u},  // 10^5
    {0xf424000000000000u, 0x0000000000000001u},  // 10^6
    {0x9896800000000000u, 0x0000000000000001u},  // 10^7
    {0xbebc200000000000u, 0x0000000000000001u},  // 10^8
    {0xee6b280000000000u, 0x0000000000000001u},  // 10^9
    {0x9502f90000000000u, 0x0000000000000001u},  // 10^10
    {0xba43b74000000000u, 0x0000000000000001u},  // 10^11
    {0xe8d4a51000000000u, 0x0000000000000001u},  // 10^12
    {0x9184e72a00000000u, 0x0000000000000001u},  // 10^13
    {0xb5e620f480000000u, 0x0000000000000001u},  // 10^14
    {0xe35fa931a0000000u, 0x0000000000000001u},  // 10^15
    {0x8e1bc9bf04000000u, 0x0000000000000001u},  // 10^16
    {0xb1a2bc2ec5000000u, 0x0000000000000001u},  // 10^17
    {0xde0b6b3a76400000u, 0x0000000000000001u},  // 10^18
    {0x8ac7230489e80000u, 0x0000000000000001u},  // 10^19
    {0xad78ebc5ac620000u, 0x0000000000000001u},  // 10^20
    {0xd8d726b7177a8000u, 0x0000000000000001u},  // 10^21
    {0x878678326eac9000u, 0x0000000000000001u},  // 10^22
    {0xa968163f0a57b400u, 0x0000000000000001u},  // 10^23
    {0xd3c21bcecceda100u, 0x0000000000000001u},  // 10^24
    {0x84595161401484a0u, 0x0000000000000001u},  // 10^25
    {0xa56fa5b99019a5c8u, 0x0000000000000001u},  // 10^26
    {0xcecb8f27f4200f3au, 0x0000000000000001u},  // 10^27
    {0x813f3978f8940984u, 0x4000000000000001u},  // 10^28
    {0xa18f07d736b90be5u, 0x5000000000000001u},  // 10^29
    {0xc9f2c9cd04674edeu, 0xa400000000000001u},  // 10^30
    {0xfc6f7c4045812296u, 0x4d00000000000001u},  // 10^31
    {0x9dc5ada82b70b59du, 0xf020000000000001u},  // 10^32
    {0xc5371912364ce305u, 0x6c28000000000001u},  // 10^33
    {0xf684df56c3e01bc6u, 0xc732000000000001u},  // 10^34
    {0x9a130b963a6c115cu, 0x3c7f400000000001u},  // 10^35
    {0xc097ce7bc90715b3u, 0x4b9f100000000001u},  // 10^36
    {0xf0bdc21abb48db20u, 0x1e86d40000000001u},  // 10^37
    {0x96769950b50d88f4u, 0x1314448000000001u},  // 10^38
    {0xbc143fa4e250eb31u, 0x17d955a000000001u},  // 10^39
    {0xeb194f8e1ae525fdu, 0x5dcfab0800000001u},  // 10^40
    {0x92efd1b8d0cf37beu, 0x5aa1cae500000001u},  // 10^41
    {0xb7abc627050305adu, 0xf14a3d9e40000001u},  // 10^42
    {0xe596b7b0c643c719u, 0x6d9ccd05d0000001u},  // 10^43
    {0x8f7e32ce7bea5c6fu, 0xe4820023a2000001u},  // 10^44
    {0xb35dbf821ae4f38bu, 0xdda2802c8a800001u},  // 10^45
    {0xe0352f62a19e306eu, 0xd50b2037ad200001u},  // 10^46
    {0x8c213d9da502de45u, 0x4526f422cc340001u},  // 10^47
    {0xaf298d050e4395d6u, 0x9670b12b7f410001u},  // 10^48
    {0xdaf3f04651d47b4cu, 0x3c0cdd765f114001u},  // 10^49
    {0x88d8762bf324cd0fu, 0xa5880a69fb6ac801u},  // 10^50
    {0xab0e93b6efee0053u, 0x8eea0d047a457a01u},  // 10^51
    {0xd5d238a4abe98068u, 0x72a4904598d6d881u},  // 10^52
    {0x85a36366eb71f041u, 0x47a6da2b7f864751u},  // 10^53
    {0xa70c3c40a64e6c51u, 0x999090b65f67d925u},  // 10^54
    {0xd0cf4b50cfe20765u, 0xfff4b4e3f741cf6eu},  // 10^55
    {0x82818f1281ed449fu, 0xbff8f10e7a8921a5u},  // 10^56
    {0xa321f2d7226895c7u, 0xaff72d52192b6a0eu},  // 10^57
    {0xcbea6f8ceb02bb39u, 0x9bf4f8a69f764491u},  // 10^58
    {0xfee50b7025c36a08u, 0x02f236d04753d5b5u},  // 10^59
    {0x9f4f2726179a2245u, 0x01d762422c946591u},  // 10^60
    {0xc722f0ef9d80aad6u, 0x424d3ad2b7b97ef6u},  // 10^61
    {0xf8ebad2b84e0d58bu, 0xd2e0898765a7deb3u},  // 10^62
    {0x9b934c3b330c8577u, 0x63cc55f49f88eb30u},  // 10^63
    {0xc2781f49ffcfa6d5u, 0x3cbf6b71c76b25fcu},  // 10^64
    {0xf316271c7fc3908au, 0x8bef464e3945ef7bu},  // 10^65
    {0x97edd871cfda3a56u, 0x97758bf0e3cbb5adu},  // 10^66
    {0xbde94e8e43d0c8ecu, 0x3d52eeed1cbea318u},  // 10^67
    {0xed63a231d4c4fb27u, 0x4ca7aaa863ee4bdeu},  // 10^68
    {0x945e455f24fb1cf8u, 0x8fe8caa93e74ef6bu},  // 10^69
    {0xb975d6b6ee39e436u, 0xb3e2fd538e122b45u},  // 10^70
    {0xe7d34c64a9c85d44u, 0x60dbbca87196b617u},  // 10^71
    {0x90e40fbeea1d3a4au, 0xbc8955e946fe31ceu},  // 10^72
    {0xb51d13aea4a488ddu, 0x6babab6398bdbe42u},  // 10^73
    {0xe264589a4dcdab14u, 0xc696963c7eed2dd2u},  // 10^74
    {0x8d7eb76070a08aecu, 0xfc1e1de5cf543ca3u},  // 10^75
    {0xb0de65388cc8ada8u, 0x3b25a55f43294bccu},  // 10^76
    {0xdd15fe86affad912u, 0x49ef0eb713f39ebfu},  // 10^77
    {0x8a2dbf142dfcc7abu, 0x6e3569326c784338u},  // 10^78
    {0xacb92ed9397bf996u, 0x49c2c37f07965405u},  // 10^79
    {0xd7e77a8f87daf7fbu, 0xdc33745ec97be907u},  // 10^80
    {0x86f0ac99b4e8dafdu, 0x69a028bb3ded71a4u},  // 10^81
    {0xa8acd7c0222311bcu, 0xc40832ea0d68ce0du},  // 10^82
    {0xd2d80db02aabd62bu, 0xf50a3fa490c30191u},  // 10^83
    {0x83c7088e1aab65dbu, 0x792667c6da79e0fbu},  // 10^84
    {0xa4b8cab1a1563f52u, 0x577001b891185939u},  // 10^85
    {0xcde6fd5e09abcf26u, 0xed4c0226b55e6f87u},  // 10^86
    {0x80b05e5ac60b6178u, 0x544f8158315b05b5u},  // 10^87
    {0xa0dc75f1778e39d6u, 0x696361ae3db1c722u},  // 10^88
    {0xc913936dd571c84cu, 0x03bc3a19cd1e38eau},  // 10^89
    {0xfb5878494ace3a5fu, 0x04ab48a04065c724u},  // 10^90
    {0x9d174b2dcec0e47bu, 0x62eb0d64283f9c77u},  // 10^91
    {0xc45d1df942711d9au, 0x3ba5d0bd324f8395u},  // 10^92
    {0xf5746577930d6500u, 0xca8f44ec7ee3647au},  // 10^93
    {0x9968bf6abbe85f20u, 0x7e998b13cf4e1eccu},  // 10^94
    {0xbfc2ef456ae276e8u, 0x9e3fedd8c321a67fu},  // 10^95
    {0xefb3ab16c59b14a2u, 0xc5cfe94ef3ea101fu},  // 10^96
    {0x95d04aee3b80ece5u, 0xbba1f1d158724a13u},  // 10^97
    {0xbb445da9ca61281fu, 0x2a8a6e45ae8edc98u},  // 10^98
    {0xea1575143cf97226u, 0xf52d09d71a3293beu},  // 10^99
    {0x924d692ca61be758u, 0x593c2626705f9c57u},  // 10^100
    {0xb6e0c377cfa2e12eu, 0x6f8b2fb00c77836du},  // 10^101
    {0xe498f455c38b997au, 0x0b6dfb9c0f956448u},  // 10^102
    {0x8edf98b59a373fecu, 0x4724bd4189bd5eadu},  // 10^103
    {0xb2977ee300c50fe7u, 0x58edec91ec2cb658u},  // 10^104
    {0xdf3d5e9bc0f653e1u, 0x2f2967b66737e3eeu},  // 10^105
    {0x8b865b215899f46cu, 0xbd79e0d20082ee75u},  // 10^106
    {0xae67f1e9aec07187u, 0xecd8590680a3aa12u},  // 10^107
    {0xda01ee641a708de9u, 0xe80e6f4820cc9496u},  // 10^108
    {0x884134fe908658b2u, 0x3109058d147fdcdeu},  // 10^109
    {0xaa51823e34a7eedeu, 0xbd4b46f0599fd416u},  // 10^110
    {0xd4e5e2cdc1d1ea96u, 0x6c9e18ac7007c91bu},  // 10^111
    {0x850fadc09923329eu, 0x03e2cf6bc604ddb1u},  // 10^112
    {0xa6539930bf6bff45u, 0x84db8346b786151du},  // 10^113
    {0xcfe87f7cef46ff16u, 0xe612641865679a64u},  // 10^114
    {0x81f14fae158c5f6eu, 0x4fcb7e8f3f60c07fu},  // 10^115
    {0xa26da3999aef7749u, 0xe3be5e330f38f09eu},  // 10^116
    {0xcb090c8001ab551cu, 0x5cadf5bfd3072cc6u},  // 10^117
    {0xfdcb4fa002162a63u, 0x73d9732fc7c8f7f7u},  // 10^118
    {0x9e9f11c4014dda7eu, 0x2867e7fddcdd9afbu},  // 10^119
    {0xc646d63501a1511du, 0xb281e1fd541501b9u},  // 10^120
    {0xf7d88bc24209a565u, 0x1f225a7ca91a4227u},  // 10^121
    {0x9ae757596946075fu, 0x3375788de9b06959u},  // 10^122
    {0xc1a12d2fc3978937u, 0x0052d6b1641c83afu},  // 10^123
    {0xf209787bb47d6b84u, 0xc0678c5dbd23a49bu},  // 10^124
    {0x9745eb4d50ce6332u, 0xf840b7ba963646e1u},  // 10^125
    {0xbd176620a501fbffu, 0xb650e5a93bc3d899u},  // 10^126
    {0xec5d3fa8ce427affu, 0xa3e51f138ab4cebfu},  // 10^127
    {0x93ba47c980e98cdfu, 0xc66f336c36b10138u},  // 10^128
    {0xb8a8d9bbe123f017u, 0xb80b0047445d4185u},  // 10^129
    {0xe6d3102ad96cec1du, 0xa60dc059157491e6u},  // 10^130
    {0x9043ea1ac7e41392u, 0x87c89837ad68db30u},  // 10^131
    {0xb454e4a179dd1877u, 0x29babe4598c311fcu},  // 10^132
    {0xe16a1dc9d8545e94u, 0xf4296dd6fef3d67bu},  // 10^133
    {0x8ce2529e2734bb1du, 0x1899e4a65f58660du},  // 10^134
    {0xb01ae745b101e9e4u, 0x5ec05dcff72e7f90u},  // 10^135
    {0xdc21a1171d42645du, 0x76707543f4fa1f74u},  // 10^136
    {0x899504ae72497ebau, 0x6a06494a791c53a9u},  // 10^137
    {0xabfa45da0edbde69u, 0x0487db9d17636893u},  // 10^138
    {0xd6f8d7509292d603u, 0x45a9d2845d3c42b7u},  // 10^139
    {0x865b86925b9bc5c2u, 0x0b8a2392ba45a9b3u},  // 10^140
    {0xa7f26836f282b732u, 0x8e6cac7768d7141fu},  // 10^141
    {0xd1ef0244af2364ffu, 0x3207d795430cd927u},  // 10^142
    {0x8335616aed761f1fu, 0x7f44e6bd49e807b9u},  // 10^143
    {0xa402b9c5a8d3a6e7u, 0x5f16206c9c6209a7u},  // 10^144
    {0xcd036837130890a1u, 0x36dba887c37a8c10u},  // 10^145
    {0x802221226be55a64u, 0xc2494954da2c978au},  // 10^146
    {0xa02aa96b06deb0fdu, 0xf2db9baa10b7bd6du},  // 10^147
    {0xc83553c5c8965d3du, 0x6f92829494e5acc8u},  // 10^148
    {0xfa42a8b73abbf48cu, 0xcb772339ba1f17fau},  // 10^149
    {0x9c69a97284b578d7u, 0xff2a760414536efcu},  // 10^150
    {0xc38413cf25e2d70du, 0xfef5138519684abbu},  // 10^151
    {0xf46518c2ef5b8cd1u, 0x7eb258665fc25d6au},  // 10^152
    {0x98bf2f79d5993802u, 0xef2f773ffbd97a62u},  // 10^153
    {0xbeeefb584aff8603u, 0xaafb550ffacfd8fbu},  // 10^154
    {0xeeaaba2e5dbf6784u, 0x95ba2a53f983cf39u},  // 10^155
    {0x952ab45cfa97a0b2u, 0xdd945a747bf26184u},  // 10^156
    {0xba756174393d88dfu, 0x94f971119aeef9e5u},  // 10^157
    {0xe912b9d1478ceb17u, 0x7a37cd5601aab85eu},  // 10^158
    {0x91abb422ccb812eeu, 0xac62e055c10ab33bu},  // 10^159
    {0xb616a12b7fe617aau, 0x577b986b314d600au},  // 10^160
    {0xe39c49765fdf9d94u, 0xed5a7e85fda0b80cu},  // 10^161
    {0x8e41ade9fbebc27du, 0x14588f13be847308u},  // 10^162
    {0xb1d219647ae6b31cu, 0x596eb2d8ae258fc9u},  // 10^163
    {0xde469fbd99a05fe3u, 0x6fca5f8ed9aef3bcu},  // 10^164
    {0x8aec23d680043beeu, 0x25de7bb9480d5855u},  // 10^165
    {0xada72ccc20054ae9u, 0xaf561aa79a10ae6bu},  // 10^166
    {0xd910f7ff28069da4u, 0x1b2ba1518094da05u},  // 10^167
    {0x87aa9aff79042286u, 0x90fb44d2f05d0843u},  // 10^168
    {0xa99541bf57452b28u, 0x353a1607ac744a54u},  // 10^169
    {0xd3fa922f2d1675f2u, 0x42889b8997915ce9u},  // 10^170
    {0x847c9b5d7c2e09b7u, 0x69956135febada12u},  // 10^171
    {0xa59bc234db398c25u, 0x43fab9837e699096u},  // 10^172
    {0xcf02b2c21207ef2eu, 0x94f967e45e03f4bcu},  // 10^173
    {0x8161afb94b44f57du, 0x1d1be0eebac278f6u},  // 10^174
    {0xa1ba1ba79e1632dcu, 0x6462d92a69731733u},  // 10^175
    {0xca28a291859bbf93u, 0x7d7b8f7503cfdcffu},  // 10^176
    {0xfcb2cb35e702af78u, 0x5cda735244c3d43fu},  // 10^177
    {0x9defbf01b061adabu, 0x3a0888136afa64a8u},  // 10^178
    {0xc56baec21c7a1916u, 0x088aaa1845b8fdd1u},  // 10^179
    {0xf6c69a72a3989f5bu, 0x8aad549e57273d46u},  // 10^180
    {0x9a3c2087a63f6399u, 0x36ac54e2f678864cu},  // 10^181
    {0xc0cb28a98fcf3c7fu, 0x84576a1bb416a7deu},  // 10^182
    {0xf0fdf2d3f3c30b9fu, 0x656d44a2a11c51d6u},  // 10^183
    {0x969eb7c47859e743u, 0x9f644ae5a4b1b326u},  // 10^184
    {0xbc4665b596706114u, 0x873d5d9f0dde1fefu},  // 10^185
    {0xeb57ff22fc0c7959u, 0xa90cb506d155a7ebu},  // 10^186
    {0x9316ff75dd87cbd8u, 0x09a7f12442d588f3u},  // 10^187
    {0xb7dcbf5354e9beceu, 0x0c11ed6d538aeb30u},  // 10^188
    {0xe5d3ef282a242e81u, 0x8f1668c8a86da5fbu},  // 10^189
    {0x8fa475791a569d10u, 0xf96e017d694487bdu},  // 10^190
    {0xb38d92d760ec4455u, 0x37c981dcc395a9adu},  // 10^191
    {0xe070f78d3927556au, 0x85bbe253f47b1418u},  // 10^192
    {0x8c469ab843b89562u, 0x93956d7478ccec8fu},  // 10^193
    {0xaf58416654a6babbu, 0x387ac8d1970027b3u},  // 10^194
    {0xdb2e51bfe9d0696au, 0x06997b05fcc0319fu},  // 10^195
    {0x88fcf317f22241e2u, 0x441fece3bdf81f04u},  // 10^196
    {0xab3c2fddeeaad25au, 0xd527e81cad7626c4u},  // 10^197
    {0xd60b3bd56a5586f1u, 0x8a71e223d8d3b075u},  // 10^198
    {0x85c7056562757456u, 0xf6872d5667844e4au},  // 10^199
    {0xa738c6bebb12d16cu, 0xb428f8ac016561dcu},  // 10^200
    {0xd106f86e69d785c7u, 0xe13336d701beba53u},  // 10^201
    {0x82a45b450226b39cu, 0xecc0024661173474u},  // 10^202
    {0xa34d721642b06084u, 0x27f002d7f95d0191u},  // 10^203
    {0xcc20ce9bd35c78a5u, 0x31ec038df7b441f5u},  // 10^204
    {0xff290242c83396ceu, 0x7e67047175a15272u},  // 10^205
    {0x9f79a169bd203e41u, 0x0f0062c6e984d387u},  // 10^206
    {0xc75809c42c684dd1u, 0x52c07b78a3e60869u},  // 10^207
    {0xf92e0c3537826145u, 0xa7709a56ccdf8a83u},  // 10^208
    {0x9bbcc7a142b17ccbu, 0x88a66076400bb692u},  // 10^209
    {0xc2abf989935ddbfeu, 0x6acff893d00ea436u},  // 10^210
    {0xf356f7ebf83552feu, 0x0583f6b8c4124d44u},  // 10^211
    {0x98165af37b2153deu, 0xc3727a337a8b704bu},  // 10^212
    {0xbe1bf1b059e9a8d6u, 0x744f18c0592e4c5du},  // 10^213
    {0xeda2ee1c7064130cu, 0x1162def06f79df74u},  // 10^214
    {0x9485d4d1c63e8be7u, 0x8addcb5645ac2ba9u},  // 10^215
    {0xb9a74a0637ce2ee1u, 0x6d953e2bd7173693u},  // 10^216
    {0xe8111c87c5c1ba99u, 0xc8fa8db6ccdd0438u},  // 10^217
    {0x910ab1d4db9914a0u, 0x1d9c9892400a22a3u},  // 10^218
    {0xb54d5e4a127f59c8u, 0x2503beb6d00cab4cu},  // 10^219
    {0xe2a0b5dc971f303au, 0x2e44ae64840fd61eu},  // 10^220
    {0x8da471a9de737e24u, 0x5ceaecfed289e5d3u},  // 10^221
    {0xb10d8e1456105dadu, 0x7425a83e872c5f48u},  // 10^222
    {0xdd50f1996b947518u, 0xd12f124e28f7771au},  // 10^223
    {0x8a5296ffe33cc92fu, 0x82bd6b70d99aaa70u},  // 10^224
    {0xace73cbfdc0bfb7bu, 0x636cc64d1001550cu},  // 10^225
    {0xd8210befd30efa5au, 0x3c47f7e05401aa4fu},  // 10^226
    {0x8714a775e3e95c78u, 0x65acfaec34810a72u},  // 10^227
    {0xa8d9d1535ce3b396u, 0x7f1839a741a14d0eu},  // 10^228
    {0xd31045a8341ca07cu, 0x1ede48111209a051u},  // 10^229
    {0x83ea2b892091e44du, 0x934aed0aab460433u},  // 10^230
    {0xa4e4b66b68b65d60u, 0xf81da84d56178540u},  // 10^231
    {0xce1de40642e3f4b9u, 0x36251260ab9d668fu},  // 10^232
    {0x80d2ae83e9ce78f3u, 0xc1d72b7c6b42601au},  // 10^233
    {0xa1075a24e4421730u, 0xb24cf65b8612f820u},  // 10^234
    {0xc94930ae1d529cfcu, 0xdee033f26797b628u},  // 10^235
    {0xfb9b7cd9a4a7443cu, 0x169840ef017da3b2u},  // 10^236
    {0x9d412e0806e88aa5u, 0x8e1f289560ee864fu},  // 10^237
    {0xc491798a08a2ad4eu, 0xf1a6f2bab92a27e3u},  // 10^238
    {0xf5b5d7ec8acb58a2u, 0xae10af696774b1dcu},  // 10^239
    {0x9991a6f3d6bf1765u, 0xacca6da1e0a8ef2au},  // 10^240
    {0xbff610b0cc6edd3fu, 0x17fd090a58d32af4u},  // 10^241
    {0xeff394dcff8a948eu, 0xddfc4b4cef07f5b1u},  // 10^242
    {0x95f83d0a1fb69cd9u, 0x4abdaf101564f98fu},  // 10^243
    {0xbb764c4ca7a4440fu, 0x9d6d1ad41abe37f2u},  // 10^244
    {0xea53df5fd18d5513u, 0x84c86189216dc5eeu},  // 10^245
    {0x92746b9be2f8552cu, 0x32fd3cf5b4e49bb5u},  // 10^246
    {0xb7118682dbb66a77u, 0x3fbc8c33221dc2a2u},  // 10^247
    {0xe4d5e82392a40515u, 0x0fabaf3feaa5334bu},  // 10^248
    {0x8f05b1163ba6832du, 0x29cb4d87f2a7400fu},  // 10^249
    {0xb2c71d5bca9023f8u, 0x743e20e9ef511013u},  // 10^250
    {0xdf78e4b2bd342cf6u, 0x914da9246b255417u},  // 10^251
    {0x8bab8eefb6409c1au, 0x1ad089b6c2f7548fu},  // 10^252
    {0xae9672aba3d0c320u, 0xa184ac2473b529b2u},  // 10^253
    {0xda3c0f568cc4f3e8u, 0xc9e5d72d90a2741fu},  // 10^254
    {0x8865899617fb1871u, 0x7e2fa67c7a658893u},  // 10^255
    {0xaa7eebfb9df9de8du, 0xddbb901b98feeab8u},  // 10^256
    {0xd51ea6fa85785631u, 0x552a74227f3ea566u},  // 10^257
    {0x8533285c936b35deu, 0xd53a88958f872760u},  // 10^258
    {0xa67ff273b8460356u, 0x8a892abaf368f138u},  // 10^259
    {0xd01fef10a657842cu, 0x2d2b7569b0432d86u},  // 10^260
    {0x8213f56a67f6b29bu, 0x9c3b29620e29fc74u},  // 10^261
    {0xa298f2c501f45f42u, 0x8349f3ba91b47b90u},  // 10^262
    {0xcb3f2f7642717713u, 0x241c70a936219a74u},  // 10^263
    {0xfe0efb53d30dd4d7u, 0xed238cd383aa0111u},  // 10^264
    {0x9ec95d1463e8a506u, 0xf4363804324a40abu},  // 10^265
    {0xc67bb4597ce2ce48u, 0xb143c6053edcd0d6u},  // 10^266
    {0xf81aa16fdc1b81dau, 0xdd94b7868e94050bu},  // 10^267
    {0x9b10a4e5e9913128u, 0xca7cf2b4191c8327u},  // 10^268
    {0xc1d4ce1f63f57d72u, 0xfd1c2f611f63a3f1u},  // 10^269
    {0xf24a01a73cf2dccfu, 0xbc633b39673c8cedu},  // 10^270
    {0x976e41088617ca01u, 0xd5be0503e085d814u},  // 10^271
    {0xbd49d14aa79dbc82u, 0x4b2d8644d8a74e19u},  // 10^272
    {0xec9c459d51852ba2u, 0xddf8e7d60ed1219fu},  // 10^273
    {0x93e1ab8252f33b45u, 0xcabb90e5c942b504u},  // 10^274
    {0xb8da1662e7b00a17u, 0x3d6a751f3b936244u},  // 10^275
    {0xe7109bfba19c0c9du, 0x0cc512670a783ad5u},  // 10^276
    {0x906a617d450187e2u, 0x27fb2b80668b24c6u},  // 10^277
    {0xb484f9dc9641e9dau, 0xb1f9f660802dedf7u},  // 10^278
    {0xe1a63853bbd26451u, 0x5e7873f8a0396974u},  // 10^279
    {0x8d07e33455637eb2u, 0xdb0b487b6423e1e9u},  // 10^280
    {0xb049dc016abc5e5fu, 0x91ce1a9a3d2cda63u},  // 10^281
    {0xdc5c5301c56b75f7u, 0x7641a140cc7810fcu},  // 10^282
    {0x89b9b3e11b6329bau, 0xa9e904c87fcb0a9eu},  // 10^283
    {0xac2820d9623bf429u, 0x546345fa9fbdcd45u},  // 10^284
    {0xd732290fbacaf133u, 0xa97c177947ad4096u},  // 10^285
    {0x867f59a9d4bed6c0u, 0x49ed8eabcccc485eu},  // 10^286
    {0xa81f301449ee8c70u, 0x5c68f256bfff5a75u},  // 10^287
    {0xd226fc195c6a2f8cu, 0x73832eec6fff3112u},  // 10^288
    {0x83585d8fd9c25db7u, 0xc831fd53c5ff7eacu},  // 10^289
    {0xa42e74f3d032f525u, 0xba3e7ca8b77f5e56u},  // 10^290
    {0xcd3a1230c43fb26fu, 0x28ce1bd2e55f35ecu},  // 10^291
    {0x80444b5e7aa7cf85u, 0x7980d163cf5b81b4u},  // 10^292
    {0xa0555e361951c366u, 0xd7e105bcc3326220u},  // 10^293
    {0xc86ab5c39fa63440u, 0x8dd9472bf3fefaa8u},  // 10^294
    {0xfa856334878fc150u, 0xb14f98f6f0feb952u},  // 10^295
    {0x9c935e00d4b9d8d2u, 0x6ed1bf9a569f33d4u},  // 10^296
    {0xc3b8358109e84f07u, 0x0a862f80ec4700c9u},  // 10^297
    {0xf4a642e14c6262c8u, 0xcd27bb612758c0fbu},  // 10^298
    {0x98e7e9cccfbd7dbdu, 0x8038d51cb897789du},  // 10^299
    {0xbf21e44003acdd2cu, 0xe0470a63e6bd56c4u},  // 10^300
    {0xeeea5d5004981478u, 0x1858ccfce06cac75u},  // 10^301
    {0x95527a5202df0ccbu, 0x0f37801e0c43ebc9u},  // 10^302
    {0xbaa718e68396cffdu, 0xd30560258f54e6bbu},  // 10^303
    {0xe950df20247c83fdu, 0x47c6b82ef32a206au},  // 10^304
    {0x91d28b7416cdd27eu, 0x4cdc331d57fa5442u},  // 10^305
    {0xb6472e511c81471du, 0xe0133fe4adf8e953u},  // 10^306
    {0xe3d8f9e563a198e5u, 0x58180fddd97723a7u},  // 10^307
    {0x8e679c2f5e44ff8fu, 0x570f09eaa7ea7649u},  // 10^308
    {0xb201833b35d63f73u, 0x2cd2cc6551e513dbu},  // 10^309
    {0xde81e40a034bcf4fu, 0xf8077f7ea65e58d2u},  // 10^310
    {0x8b112e86420f6191u, 0xfb04afaf27faf783u},  // 10^311
    {0xadd57a27d29339f6u, 0x79c5db9af1f9b564u},  // 10^312
    {0xd94ad8b1c7380874u, 0x18375281ae7822bdu},  // 10^313
    {0x87cec76f1c830548u, 0x8f2293910d0b15b6u},  // 10^314
    {0xa9c2794ae3a3c69au, 0xb2eb3875504ddb23u},  // 10^315
    {0xd433179d9c8cb841u, 0x5fa60692a46151ecu},  // 10^316
    {0x849feec281d7f328u, 0xdbc7c41ba6bcd334u},  // 10^317
    {0xa5c7ea73224deff3u, 0x12b9b522906c0801u},  // 10^318
    {0xcf39e50feae16befu, 0xd768226b34870a01u},  // 10^319
    {0x81842f29f2cce375u, 0xe6a1158300d46641u},  // 10^320
    {0xa1e53af46f801c53u, 0x60495ae3c1097fd1u},  // 10^321
    {0xca5e89b18b602368u, 0x385bb19cb14bdfc5u},  // 10^322
    {0xfcf62c1dee382c42u, 0x46729e03dd9ed7b6u},  // 10^323
    {0x9e19db92b4e31ba9u, 0x6c07a2c26a8346d2u},  // 10^324
};

// Integer forms of the logarithms, exact for every exponent a double can have:
// floor(log10(2^q)), floor(log10(3/4 * 2^q)) and floor(log2(10^e)).
int floor_log10_pow2(int q) { return (q * 1262611) >> 22; }
// The right shift has to round toward minus infinity for negative q, which C++20 guarantees. The
// subtracted constant is log10(4/3) in units of 2^-22. For q = 10 this gives 2, since 768 lies
// below 10^3, while floor_log10_pow2 gives 3 for 1024. The products stay within int for the binary
// exponents of a double.
int floor_log10_three_quarters_pow2(int q) { return (q * 1262611 - 524031) >> 22; }
// For e = 3 the product is 5224941, and the shift gives 9, as 1000 lies between 2^9 and 2^10. For
// e = -1 the shift gives -4, not -3, because 0.1 lies between 2^-4 and 2^-3.
int floor_log2_pow10(int e) { return (e * 1741647) >> 19; }

// floor(g * cp / 2^128) with its lowest bit set when the bits below it (but the last) are not all zero: the
// scaled value rounded to odd, which keeps apart the values exactly on a candidate and those just beside.
std::uint64_t round_to_odd(const Power128& g, std::uint64_t cp) {
  // The 192-bit product is put together from two 128-bit ones. The low 64 bits of x are never
  // looked at; only its high half is added into the middle word.
  const unsigned __int128 x = static_cast<unsigned __int128>(g.low) * cp;
  const unsigned __int128 y = static_cast<unsigned __int128>(g.high) * cp;
  const std::uint64_t x_high = static_cast<std::uint64_t>(x >> 64);
  // This sum may wrap past 2^64. The wrap is how the carry is found: the sum is then smaller than
  // x_high, and the next line adds one to the top word. The top word of a 64 by 64 bit product is
  // at most 2^64 - 2, so that addition cannot overflow.
  const std::uint64_t y0 = static_cast<std::uint64_t>(y) + x_high;
  const std::uint64_t y1 = static_cast<std::uint64_t>(y >> 64) + (y0 < x_high ? 1 : 0);
  // The test is y0 > 1 and not y0 > 0 because the table entry may be up to one unit too high.
  // Multiplied by cp, which is below 2^64, that excess can raise the middle word by at most one,
  // so a 1 there still counts as an exact result.
  return y1 | (y0 > 1 ? 1 : 0);
}

// The pair for n from 0 to 99 starts at offset 2 * n, so 42 is read from offset 84. The string's
// terminating null is never copied as long as n stays below 100.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The shortest digits of c * 2^q found from the interval's ends: each end is scaled on its own. Used for
// the values the cheaper search below does not take.
[[gnu::noinline]] ShortestDecimal shortest_from_interval_ends(std::uint64_t fraction, int biased) {
  // A normal number has an implied leading one in bit 52 that the stored fraction leaves out. A
  // subnormal, with biased exponent 0, has none, so its fraction is used as it is.
  const std::uint64_t c = biased != 0 ? fraction | (std::uint64_t{1} << 52) : fraction;
  // The 1075 is the exponent bias 1023 plus the 52 fraction bits, which makes c an integer.
  // Subnormals share the exponent of biased value 1, namely 1 - 1075 = -1074, so the spacing does
  // not change where the two ranges meet.
  const int q = biased != 0 ? biased - 1075 : -1074;

  // The interval of reals that read back to the value, times 4 * 2^-q: (cbl, cbr) around cb, its ends
  // included when c is even (reading rounds half to even). At a power of two the gap below is half as wide.
  const bool even = (c & 1) == 0;
  // The biased > 1 condition leaves out the smallest normal number. Its neighbour below is the
  // largest subnormal, which is as far away as the neighbour above, so its interval is symmetric
  // although its fraction is zero.
  const bool lower_closer = fraction == 0 && biased > 1;
  const std::uint64_t cb = c << 2;
  // In these units one step between neighbours is 4, so the halfway point below is 2 away. At a
  // power of two the step below is only 2 and the halfway point 1 away. For 1.0, cb is 2^54 and
  // the ends are 2^54 - 1 and 2^54 + 2.
  const std::uint64_t cbl = cb - 2 + (lower_closer ? 1 : 0);
  const std::uint64_t cbr = cb + 2;

  // Scaled by 10^-k the value has 16 or 17 digits before the point, and two more bits after it.
  const int k = lower_closer ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
  // k is chosen so that 10^k is no larger than the interval's width, which is why some multiple of
  // 10^k always falls inside. h then makes up for the power's binary exponent and comes out
  // between 1 and 4, so cbr, below 2^55, can be shifted without losing bits. For 1.0, q is -52, k
  // is -16 and h is -52 + 53 + 1 = 2.
  const int h = q + floor_log2_pow10(-k) + 1;
  // The exponent -k runs from -292 for the largest finite doubles to 324 for the smallest
  // subnormals, which is exactly the span of the table. Changing how k is chosen, or shortening
  // the table, would read outside it.
  const Power128& g = kPowersOfTen[-k - kMinPowerExponent];
  // All three results are in quarters of 10^k, so whole candidates are multiples of 4. For 1.0 the
  // value gives exactly 40000000000000000, the lower end 39999999999999997 and the upper end
  // 40000000000000005, both ends odd because they are inexact.
  const std::uint64_t vbl = round_to_odd(g, cbl << h);
  const std::uint64_t vb = round_to_odd(g, cb << h);
  const std::uint64_t vbr = round_to_odd(g, cbr << h);
  // When c is odd the ends themselves do not read back to the value. An end lying exactly on a
  // candidate is a multiple of 4, and moving the bound inward by one rules that candidate out. An
  // inexact end is odd, so the same move reaches at most the next multiple of 4 and loses no valid
  // candidate.
  const std::uint64_t lower = vbl + (even ? 0 : 1);
  const std::uint64_t upper = vbr - (even ? 0 : 1);

  // The candidates with one digit fewer (multiples of ten around the value: at most one of them reads back
  // to it) and those of the full length; when both of the latter read back, the nearer one, the even one
  // when the value is midway. Worked out together so that the choice is made without branches.
  const std::uint64_t s = vb >> 2;
  // The shorter candidates are 10 * sp and 10 * (sp + 1), which in quarter units are 40 * sp and
  // 40 * sp + 40. They are compared with the bounds in that form, so no further division or
  // rounding comes in.
  const std::uint64_t sp = s / 10;
  const bool short_below = lower <= 40 * sp;
  const bool short_above = 40 * sp + 40 <= upper;
  // These two tests ask whether s and s + 1 read back to the value. If just one does, it has to be
  // taken even when the other is nearer, because digits outside the interval would be read as a
  // different double.
  const bool below = lower <= 4 * s;
  const bool above = 4 * s + 4 <= upper;
  const std::uint64_t mid = 4 * s + 2;
  // Rounding to odd makes this comparison reliable. vb can equal mid, which is even, only when the
  // value is exactly midway; anything slightly above has its lowest bit set and compares greater.
  const bool nearer_above = vb > mid || (vb == mid && (s & 1) != 0);
  ShortestDecimal result;
  // A single-digit s arises only for the two smallest subnormals, which go to the full-length
  // pair. For the smallest, s is 4, vb is 19, and the bounds are 10 and 28. Both 16 and 20 lie
  // inside, 19 is above the midpoint 18, so the result is 5 with exponent -324.
  if (s >= 10 && short_below != short_above)
    result = {sp + (short_above ? 1 : 0), k + 1};
  else
    result = {s + ((below != above ? above : nearer_above) ? 1 : 0), k};
  // The chosen candidate can still end in zeros. For 1.0, s is 10^16 and the lower short candidate
  // is taken, giving 10^15 with exponent -15; fifteen rounds reduce it to 1 with exponent 0. The
  // significand must not be zero here, or the loop would not end.
  while (result.significand % 10 == 0) {
    result.significand /= 10;
    ++result.exponent;
  }
  return result;
}

// The lowest two 64-bit words of the 192-bit product u * g: whether floor(u * g / 2^(128 - beta)) is odd,
// and whether it is whole as far as these bits tell (beta from 1 to 63).
struct ScaledParity {
  // The parity is enough to tell two neighbouring whole numbers apart. The callers already know
  // the scaled value's whole part to within one unit, so they need only this bit and not the full
  // product.
  bool odd;
  bool whole;
};
// The shifts by beta and by 64 - beta are the reason for the stated range: at 0 or 64 one of them
// would shift a 64-bit word by its full width, which is undefined. The search below passes values
// from 6 to 9.
ScaledParity scaled_parity(std::uint64_t u, const Power128& g, int beta) {
  const unsigned __int128 low_product = static_cast<unsigned __int128>(u) * g.low;
  // The multiplication by g.high deliberately wraps: the top word of the product is not needed,
  // and dropping it saves a second 128-bit multiplication. The high half of the low product is
  // added, as in ordinary long multiplication, to complete the middle word.
  const std::uint64_t middle = u * g.high + static_cast<std::uint64_t>(low_product >> 64);
  const auto low = static_cast<std::uint64_t>(low_product);
  // The point falls 64 - beta bits up in the middle word, so the bit there is the lowest bit of
  // the whole part. The fraction is what lies below it in the middle word, followed by the top
  // beta bits of low. The last 64 - beta bits of low are left out of the test.
  return {((middle >> (64 - beta)) & 1) != 0, ((middle << beta) | (low >> (64 - beta))) == 0};
}

// The first biased exponent the search below takes: from there on the power of ten it needs is in the table.
constexpr int kFirstScaledBiased = 10;

}  // namespace

// A value that is not a power of two (whose interval is lopsided) and not among the smallest is scaled once,
// by the power of ten that brings the interval's width to between 100 and 1000 units: the scaled upper end
// and the width (taken from the power's leading bits alone) settle whether a multiple of 1000 lies inside,
// which gives the digits one place shorter; failing that the candidate nearest the value among the
// multiples of 100 is worked out from the remainder, and only a remainder on an exact boundary needs one
// more product to see on which side the value lies. The table rounds every power up, so the powers it holds
// exactly (10^0 to 10^55) are taken one unit lower, as the boundary tests need the exact value there.
ShortestDecimal shortest_decimal(double value) {
  // The sign bit is masked away, so the digits are those of the magnitude. Zero, infinities and
  // NaN have no case of their own in this function, and the result means something only for finite
  // values other than zero.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  // The fraction test sends every power of two to the other function, including common ones such
  // as 1.0, 2.0 and 0.5. The main path relies on that: it takes half the width off the upper end
  // to find the value, which holds only for a symmetric interval.
  if (biased < kFirstScaledBiased || fraction == 0) [[unlikely]]
    return shortest_from_interval_ends(fraction, biased);
  // value = c * 2^q; the interval's ends are included when c is even (reading rounds half to even).
  const std::uint64_t c = fraction | (std::uint64_t{1} << 52);
  const int q = biased - 1075;
  const bool ends_included = (c & 1) == 0;

  // Taking 2 off the logarithm leaves 2^q * 10^k between 100 and 1000. For 0.1, q is -56, its
  // logarithm rounds down to -17, minus_k becomes -19 and k is 19, so one step between neighbours
  // is about 138.8 scaled units.
  const int minus_k = floor_log10_pow2(q) - 2;
  const int k = -minus_k;
  // The power is copied, not referenced, because the next lines may lower it and the table is
  // constant.
  Power128 g = kPowersOfTen[k - kMinPowerExponent];
  if (k >= 0 && k <= 55) {
    // The borrow has to be worked out before low is decremented, since afterwards a low of zero
    // would have wrapped around. The entries for 10^0 to 10^55 all have a nonzero low half, so
    // with this table the high half stays as it is.
    g.high -= g.low == 0 ? 1 : 0;
    g.low -= 1;
  }
  // beta makes up for the binary exponent that the table's fraction leaves out. For 0.1 it is -56
  // + 63 = 7. It stays between 6 and 9, so u, built from a 54-bit number, still fits in 64 bits.
  const int beta = q + floor_log2_pow10(k);
  // The interval's width scaled, and its upper end (c + 1/2) * 2^q scaled: its whole part and whether it
  // has no fraction.
  const std::uint64_t width = g.high >> (63 - beta);
  // Working with twice c keeps the halves whole: two_c stands for the value itself, two_c | 1 for
  // the upper end and two_c - 1 for the lower end, all on the same scale.
  const std::uint64_t two_c = c << 1;
  const std::uint64_t u = (two_c | 1) << beta;
  // Only the high half of this product goes into the 128-bit sum below. That sum cannot overflow,
  // because the largest 64 by 64 bit product still leaves room for one more 64-bit word.
  const unsigned __int128 low_product = static_cast<unsigned __int128>(u) * g.low;
  const unsigned __int128 upper =
      static_cast<unsigned __int128>(u) * g.high + static_cast<std::uint64_t>(low_product >> 64);
  const auto upper_whole = static_cast<std::uint64_t>(upper >> 64);
  // The lower word of the sum holds the first 64 bits of the scaled fraction. The product's lowest
  // 64 bits were dropped above, so this is a test of the leading fraction bits only, and it
  // matters just when r is 0.
  const bool upper_exact = static_cast<std::uint64_t>(upper) == 0;

  ShortestDecimal result;
  result.significand = upper_whole / 1000;
  // r is how far the upper end's whole part lies above the nearest multiple of 1000 below it. As
  // the interval is narrower than 1000 units, that multiple is the only one that needs checking,
  // and comparing r with the width decides whether it is still inside.
  std::uint64_t r = upper_whole - 1000 * result.significand;
  bool shorter = false;
  // For 0.1 the upper end scales to 1000000000000000124 and a fraction, so r is 124. The width is
  // 138, so the multiple of 1000 is inside and the significand 1000000000000000 goes on to have
  // its zeros removed.
  if (r < width) {
    // The multiple of 1000 below the upper end is inside, unless it is that end and the end is excluded.
    if (r == 0 && upper_exact && !ends_included) {
      // The multiple is the excluded end itself, so the search continues from the multiple before
      // it. Setting r to 1000 keeps 1000 * significand + r equal to the upper end, which the
      // rounding to hundreds below depends on. shorter stays false.
      --result.significand;
      r = 1000;
    } else {
      shorter = true;
    }
  } else if (r == width) {
    // It lies on the lower end: inside when the end is included and exact, or when the lower end's scaled
    // value is just below it (its whole part odd).
    const ScaledParity lower = scaled_parity(two_c - 1, g, beta);
    // Both r and the width have lost their fractions, so the true lower end may be up to one unit
    // on either side of the multiple. If its whole part is odd it is one below the multiple, which
    // is even, and the multiple is inside. If it is even, the lower end is at or above the
    // multiple, which then counts only when the two are equal and the end is included.
    shorter = lower.odd || (lower.whole && ends_included);
  }
  if (shorter) {
    // The significand counts thousands of scaled units, and one scaled unit is 10^minus_k, hence
    // the 3. For 0.1 this starts at -19 + 3 = -16.
    result.exponent = minus_k + 3;
    // Only this branch can leave trailing zeros. For 0.1 the loop takes 10^15 with exponent -16
    // down to 1 with exponent -1. It ends because the significand is far above zero for every
    // value that gets here.
    while (result.significand % 10 == 0) {
      result.significand /= 10;
      ++result.exponent;
    }
  } else {
    // The multiple of 100 nearest the value: the value sits width / 2 below the upper end. It lies inside,
    // where no multiple of 1000 does, so its digits end in no zero.
    result.significand *= 10;
    // The significand now counts hundreds, one decimal place finer than in the other branch, so
    // the exponent is one less.
    result.exponent = minus_k + 2;
    // Going down half the width from r reaches the value, and adding 50 turns the division by 100
    // into rounding to the nearest. r is at least the width here, or 1000, so nothing wraps below
    // zero. For 0.1 + 0.2, r is 721 and the width 555, so the distance is 721 - 277 + 50 = 494,
    // which adds 4 and gives 30000000000000004.
    const std::uint64_t distance = r - width / 2 + 50;
    // This is the parity that the value's whole part has if the estimate is right. It can be read
    // from the distance alone because 50 and the multiple of 1000 underneath are both even.
    const bool approximate_odd = ((distance ^ 50) & 1) != 0;
    result.significand += distance / 100;
    // The estimate is either right or one unit too high, since the fractions of the upper end and
    // of half the width were dropped. One unit changes the quotient only when the remainder is 0,
    // so every other remainder skips the extra product.
    if (distance % 100 == 0) {
      // On a boundary: the value's scaled whole part tells whether the rounding went one too far, and
      // whether the value is midway, where the even candidate is taken.
      const ScaledParity centre = scaled_parity(two_c, g, beta);
      // Differing parities mean the true value is one unit lower, just short of the midpoint, so
      // the round-up is taken back. With equal parities the value is at or above the midpoint;
      // only when it is exactly there, with no fraction, does an odd result step down to the even
      // candidate.
      if (centre.odd != approximate_odd)
        --result.significand;
      else if ((result.significand & 1) != 0 && centre.whole)
        --result.significand;
    }
  }
  return result;
}

namespace {

// The pair must be below 100. Exactly two bytes are written and no terminator, so the functions
// that use this can fill a buffer in any order.
void write_pair(char* at, std::uint32_t pair) { std::memcpy(at, kDigitPairs + pair * 2, 2); }

// Eight digits of a value below 10^8, leading zeros included, as the bytes of a word in memory order. All
// eight are worked out at once in the lanes of one 64-bit word (halves, then quarters, then bytes, each split
// by a multiply-shift that is exact for the lane's range), laid out so that the first digit is the lowest
// byte.
std::uint64_t eight_digits_little_endian(std::uint32_t value) {
  const std::uint64_t x = value;
  // The multiplier is 2^40 / 10^4 rounded up, and the product stays below 2^64 for eight-digit
  // values. For 12345678 the quotient is 1234.
  const std::uint64_t high4 = (x * 109951163) >> 40;  // x / 10^4 for x < 10^8
  // The remainder goes into the upper 32 bits although it is the later half of the number, because
  // the lowest bytes come first in memory. For 12345678 the lanes hold 1234 and 5678, lowest
  // first.
  const std::uint64_t halves = high4 | ((x - high4 * 10000) << 32);
  // Each lane's product is at most 9999 * 10486, which fits in 32 bits, so the lanes do not carry
  // into each other. The mask is needed because the shift moves bits of the upper lane down into
  // the lower one. The example gives 12 and 56, and the next line adds the remainders 34 and 78 in
  // the lanes between.
  const std::uint64_t high2 = ((halves * 10486) >> 20) & 0x0000007F0000007Fu;  // / 100 per 32-bit lane
  const std::uint64_t quarters = high2 | ((halves - high2 * 100) << 16);
  // The same method on 16-bit lanes: 99 * 103 is 10197, which fits. From 12, 34, 56 and 78 the
  // tens are 1, 3, 5 and 7.
  const std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000Fu;  // / 10 per 16-bit lane
  // The units go one byte above their tens, so in memory each follows its ten. Every byte is then
  // a digit from 0 to 9 with its upper half clear, and the OR with 0x30 turns it into its ASCII
  // character, giving 12345678 in reading order.
  return (tens | ((quarters - tens * 10) << 8)) | 0x3030303030303030u;
}

void write_eight(char* at, std::uint32_t value) {
  // The word layout above puts the first digit in the lowest byte, which is the first byte in
  // memory only on a little-endian machine. The other branch builds the same eight characters from
  // pairs without depending on byte order.
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t digits = eight_digits_little_endian(value);
    std::memcpy(at, &digits, 8);
  } else {
    const std::uint32_t high = value / 10000, low = value % 10000;
    write_pair(at, high / 100);
    write_pair(at + 2, high % 100);
    write_pair(at + 4, low / 100);
    write_pair(at + 6, low % 100);
  }
}

// The first `count` (1 to 8) digits of a value below 10^(count) at `at`, and up to 8 - count bytes after them
// that the caller writes over: its eight digits with the leading zeros shifted out.
void write_leading(char* at, std::uint32_t value, int count) {
  if constexpr (std::endian::native == std::endian::little) {
    // Shifting right drops the lowest bytes, which are the first characters. With value 1234 and
    // count 4 the word reads 00001234, and a shift of 32 bits leaves 1234 followed by four zero
    // bytes. A count of 0 would shift by the full 64 bits, so it must be at least 1.
    const std::uint64_t digits = eight_digits_little_endian(value) >> (8 * (8 - count));
    // Eight bytes are written whatever the count, so the buffer needs eight writable bytes here,
    // and whatever belongs after the digits has to be written later.
    std::memcpy(at, &digits, 8);
  } else {
    char eight[8];
    write_eight(eight, value);
    // Here only the digits themselves are copied and nothing is written past them. Callers still
    // have to expect the wider write of the other branch.
    std::memcpy(at, eight + 8 - count, static_cast<std::size_t>(count));
  }
}

// Two groups of eight digits at once: in the lanes of one vector where there are vectors, else one after the
// other.
#if defined(__SSE2__)
// The eight digits of a value below 10^8 in the eight 16-bit lanes of a vector, the first digit lowest: the
// value is split into halves below 10^4 by one multiply, each half is spread over four lanes and divided
// there by 10^3, 10^2, 10 and 1 at once (multiplies that keep the high halves, exact below 10^4), and each
// lane less ten times the lane before it is its digit.
__m128i digit_lanes(std::uint32_t value) {
  const __m128i whole = _mm_cvtsi32_si128(static_cast<int>(value));
  // The quotient by 10^4 comes from multiplying by 2^45 / 10^4 rounded up and shifting right by
  // 45. The constant has its top bit set, but the multiplication reads the lanes as unsigned, so
  // the cast to int keeps the bit pattern and does no harm.
  const __m128i high =
      _mm_srli_epi64(_mm_mul_epu32(whole, _mm_set1_epi32(static_cast<int>(0xd1b71759u))), 45);
  const __m128i low = _mm_sub_epi32(whole, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
  // Both halves are below 10^4 and fit in 16-bit lanes. Multiplying by 4 first gives the two later
  // multiplications more significant bits to keep; 4 * 9999 is 39996, which still fits, so nothing
  // spills into the next lane.
  const __m128i halves = _mm_slli_epi64(_mm_unpacklo_epi16(high, low), 2);
  const __m128i pairs = _mm_unpacklo_epi16(halves, halves);
  const __m128i spread = _mm_unpacklo_epi32(pairs, pairs);
  // After the two unpackings the first half fills lanes 0 to 3 and the second lanes 4 to 7. The
  // division is split into two multiplications because one 16-bit factor is too coarse for it.
  // -32768 is the bit pattern of 2^15 read as unsigned, so that lane is just halved.
  const __m128i scaled =
      _mm_mulhi_epu16(spread, _mm_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768));
  // This finishes the divisions. For 12345678 the lanes now hold 1, 12, 123 and 1234, then 5, 56,
  // 567 and 5678: each is the number formed by the digits up to that place within its half.
  const __m128i prefixes = _mm_mulhi_epu16(
      scaled, _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, -32768, 1 << 7, 1 << 11, 1 << 13, -32768));
  // The shift moves each lane's tenfold value one place up within its 64-bit half, so 123 less 10
  // * 12 leaves 3. Shifting per half keeps the first half from reaching lane 4, where a new number
  // starts. The last lane's tenfold value may wrap, but it is shifted out.
  return _mm_sub_epi16(prefixes, _mm_slli_epi64(_mm_mullo_epi16(prefixes, _mm_set1_epi16(10)), 16));
}

// The sixteen digits of `high` and `low` (each below 10^8, leading zeros included) as the bytes of a vector
// in memory order.
__m128i sixteen_digits(std::uint32_t high, std::uint32_t low) {
  // Packing places the first argument's lanes in the lower eight bytes, so high comes first in
  // memory. Every lane holds 0 to 9, so the saturation of the packing never changes a value.
  return _mm_add_epi8(_mm_packus_epi16(digit_lanes(high), digit_lanes(low)), _mm_set1_epi8('0'));
}
#endif

// The sixteen digits of `high` and `low` (each below 10^8, leading zeros included) at `at`.
void write_sixteen(char* at, std::uint32_t high, std::uint32_t low) {
#if defined(__SSE2__)
  // The unaligned store is needed because at is usually some way into the output, at no particular
  // alignment. It writes exactly sixteen bytes.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), sixteen_digits(high, low));
#else
  write_eight(at, high);
  write_eight(at + 8, low);
#endif
}

// The `count` (9 to 16) digits of `high * 10^8 + low` at `at` (high below 10^(count - 8), low below 10^8):
// the high group without its leading zeros, then the low group over the bytes that word left past it.
void write_leading_and_eight(char* at, std::uint32_t high, std::uint32_t low, int count) {
#if defined(__SSE2__)
  const __m128i digits = sixteen_digits(high, low);
  std::uint64_t leading;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&leading), digits);
  // The sixteen-character form has 16 - count leading zeros, all in the high group, and this
  // shifts them out. With count 10, high 12 and low 34567890, a shift of 48 bits leaves the
  // characters 12 and six zero bytes. A count of 8 would shift by 64 bits, so 9 is the least
  // allowed.
  leading >>= 8 * (16 - count);
  std::memcpy(at, &leading, 8);
  // This has to come after the copy above: it starts right after the leading digits and replaces
  // the zero bytes left there. The two writes together cover exactly count bytes, since count is
  // at least 9 and the first eight lie within them.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at + count - 8), _mm_srli_si128(digits, 8));
#else
  write_leading(at, high, count - 8);
  write_eight(at + count - 8, low);
#endif
}

}  // namespace

// Returns the position just past the last digit, so callers can go on writing from there. No
// terminator is added.
char* write_decimal_digits(char* out, std::uint64_t value) {
  return write_decimal_digits(out, value, decimal_digit_count(value));
}

// Makes the padded form available outside this unit. The value must be below 10^8, and all eight
// characters are written, so 42 becomes 00000042.
void write_eight_digits(char* at, std::uint32_t value) { write_eight(at, value); }

// count must be the exact number of decimal digits of value, because every write is placed from
// out or from out + count. Too small a count would put digits before out, and too large a one
// would leave bytes at the front unwritten. Given the right count, nothing outside those bytes is
// touched, even by the eight-byte writes.
char* write_decimal_digits(char* out, std::uint64_t value, int count) {
  char* const end = out + count;
  // From 10^8 upward there are at least nine digits, which leaves room for the wide writes.
  // Shorter numbers take the loop at the end, which writes one or two bytes at a time and so needs
  // no room beyond the digits.
  if (value >= 100000000) {
    // Front to back: the leading digits, then whole groups of eight, each written over the bytes the one
    // before it left past its digits; the last group ends at the last digit.
    const auto low = static_cast<std::uint32_t>(value % 100000000);
    value /= 100000000;
    // The first division leaves up to twelve digits for a 64-bit value, so a second split may be
    // needed. For 12345678901234567, low is 1234567, value becomes 123456789, the lead is 1 and
    // the middle group 23456789. low is then written as 01234567, which is why the groups keep
    // their leading zeros.
    if (value >= 100000000) {
      // Shortest digits of a double have at most 17: their lead is then one digit.
      const auto lead = static_cast<std::uint32_t>(value / 100000000);
      // With one leading digit a single byte store does, and the eight-digit conversion is
      // avoided. Otherwise the lead has two to four digits, as a 64-bit value has at most twenty,
      // and count - 16 says how many.
      if (lead < 10)
        *out = static_cast<char>('0' + lead);
      else
        write_leading(out, lead, count - 16);
      // Placed from the end, so the sixteen characters land right after the lead whatever its
      // length. It must follow the lead's write, which may have left zero bytes where these digits
      // belong.
      write_sixteen(end - 16, static_cast<std::uint32_t>(value % 100000000), low);
    } else {
      // The remaining value is below 10^8 here, so the whole number has nine to sixteen digits,
      // which is the range that function needs.
      write_leading_and_eight(out, static_cast<std::uint32_t>(value), low, count);
    }
    return end;
  }
  // The short form is filled from the back, because each remainder by 100 gives the last two
  // digits still to be written. The value is below 10^8, so the narrowing to 32 bits loses
  // nothing.
  char* p = end;
  auto rest = static_cast<std::uint32_t>(value);
  // For 12345 this writes 45, then 23, and leaves 1 for the code after the loop. Stopping below
  // 100 leaves one or two digits, never a pair with a false leading zero.
  while (rest >= 100) {
    p -= 2;
    write_pair(p, rest % 100);
    rest /= 100;
  }
  // One digit or two remain. The single-digit branch also handles zero: the loop does not run, and
  // with a count of 1 the character 0 goes to the first position.
  if (rest >= 10) {
    write_pair(p - 2, rest);
  } else {
    p[-1] = static_cast<char>('0' + rest);
  }
  return end;
}

}  // namespace duru
