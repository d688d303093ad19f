import { createRoot } from 'react-dom/client';
import { App } from './App';
import { createAccountStorage } from './lib/accountStorage';
import { createCookieProtector, indexedDbKeyStore } from './lib/cookieProtection';
import './index.css';

const accountStorage = createAccountStorage(createCookieProtector(indexedDbKeyStore()));

createRoot(document.getElementById('root')!).render(<App accountStorage={accountStorage} />);
