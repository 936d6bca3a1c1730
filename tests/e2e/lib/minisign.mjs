// A minisign signer made in the test: its own Ed25519 key, written out the way the signing tool writes its
// public-key and signature files, base64 as the updater's setting and the manifest carry them.

import { generateKeyPairSync, randomBytes, sign } from 'node:crypto';

const b64 = (bytes) => Buffer.from(bytes).toString('base64');

export function makeSigner() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const rawPublic = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = randomBytes(8);
  const publicFile = `untrusted comment: minisign public key E2E\n${b64(Buffer.concat([Buffer.from('Ed'), keyId, rawPublic]))}\n`;
  return {
    pubkeySetting: b64(publicFile),
    signature(data) {
      const sig = sign(null, Buffer.from(data), privateKey);
      const trusted = 'timestamp:1700000000\tfile:tressival';
      const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
      const file = `untrusted comment: signature from minisign secret key\n${b64(Buffer.concat([Buffer.from('Ed'), keyId, sig]))}\n` +
        `trusted comment: ${trusted}\n${b64(global)}\n`;
      return b64(file);
    },
  };
}
