import '@testing-library/jest-dom/vitest';

import { configure } from '@testing-library/react';

// Whole-page renders can take more than a second on a busy two-core machine.
configure({ asyncUtilTimeout: 5_000 });
